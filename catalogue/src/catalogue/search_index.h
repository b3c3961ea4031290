// The full-text search tables. Their rows are numbered most popular first (tracks by popularity,
// releases and artists by their most popular track), so that a search can score the first matches
// in row order instead of every match; see CatalogueReader::search.
#pragma once

#include "catalogue/src/storage/sqlite.h"

namespace orvel::catalogue {

// Fills the search tables anew from the catalogue tables; run after a library is loaded.
Result<void> rebuild_search_index(Database& db);

}  // namespace orvel::catalogue
