// The database schema as a list of numbered steps; PRAGMA user_version records how many have run.
#pragma once

#include "catalogue/src/storage/sqlite.h"

namespace orvel::catalogue {

int schema_version_latest();

// Brings the database up to the newest schema (or only as far as `up_to` steps, for tests that
// need a database as an older version left it), one step per transaction.
Result<void> migrate(Database& db, int up_to = schema_version_latest());

}  // namespace orvel::catalogue
