// SQL functions over text that SQLite lacks: runs_right_to_left(text) is 1 when most of the
// text's letters are of right-to-left scripts (common/text/direction.h), else 0; NULL for NULL.
#pragma once

#include "common/result.h"

struct sqlite3;

namespace orvel::catalogue {

Result<void> register_text_functions(sqlite3* db);

}  // namespace orvel::catalogue
