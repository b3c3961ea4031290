// The recommendations' orders, kept in tables of their own so that no request ranks the library:
// suggestion_order holds every track with its turn among its first artist's tracks (1 for the artist's
// most popular), so that the opening selection (each artist's best before anyone's second) is read
// from the table's first rows (CatalogueReader::suggestions); artist_track_order holds every artist's
// tracks by popularity, from which related tracks read the seed's artists' and partners' best without
// touching every track of theirs (CatalogueReader::related_tracks).
#pragma once

#include "catalogue/src/storage/sqlite.h"

namespace orvel::catalogue {

// Fills the table anew from the catalogue tables; run whenever tracks, their artists or their
// popularity change (after a library is loaded or imported).
Result<void> rebuild_recommendation_order(Database& db);

}  // namespace orvel::catalogue
