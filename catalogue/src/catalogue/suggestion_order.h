// The opening selection's order, kept in a table of its own: every track with its turn among its
// first artist's tracks (1 for the artist's most popular), so that the selection (each artist's best
// before anyone's second) is read from the table's first rows instead of numbering the whole library
// on every request; see CatalogueReader::suggestions.
#pragma once

#include "catalogue/src/storage/sqlite.h"

namespace orvel::catalogue {

// Fills the table anew from the catalogue tables; run whenever tracks, their artists or their
// popularity change (after a library is loaded or imported).
Result<void> rebuild_suggestion_order(Database& db);

}  // namespace orvel::catalogue
