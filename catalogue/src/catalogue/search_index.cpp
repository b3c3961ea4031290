/*
 * Refills the three full-text tables from the catalogue tables in one SQL script, then rebuilds
 * the spelling word list. That second step has to follow the fill, since it gathers its words from
 * the terms of the search tables.
 */
#include "catalogue/src/catalogue/search_index.h"

#include "catalogue/src/catalogue/spelling.h"

namespace orvel::catalogue {

// Row numbers follow popularity, and the catalogue id breaks the last ties, so the same data is
// numbered the same way each time. A release or artist without tracks has a null MAX, which SQLite
// sorts last in descending order.
Result<void> rebuild_search_index(Database& db) {
    // 'optimize' merges the pieces written during the fill into one, which keeps prefix look-ups short.
    auto r = db.exec(R"sql(
DELETE FROM track_search;
INSERT INTO track_search (rowid, title, artist, album, track_id)
    SELECT ROW_NUMBER() OVER (ORDER BY t.popularity DESC, t.id), t.title, t.artist_text, al.title, t.id
    FROM tracks t JOIN albums al ON al.id = t.album_id;
INSERT INTO track_search (track_search) VALUES ('optimize');

DELETE FROM album_search;
INSERT INTO album_search (rowid, title, artist, album_id)
    SELECT ROW_NUMBER() OVER (ORDER BY (SELECT MAX(t.popularity) FROM tracks t WHERE t.album_id = al.id) DESC, al.year DESC, al.id),
           al.title, al.artist_text, al.id
    FROM albums al;
INSERT INTO album_search (album_search) VALUES ('optimize');

DELETE FROM artist_search;
INSERT INTO artist_search (rowid, name, artist_id)
    SELECT ROW_NUMBER() OVER (ORDER BY (SELECT MAX(t.popularity) FROM track_artists ta JOIN tracks t ON t.id = ta.track_id
                                        WHERE ta.artist_id = a.id) DESC, a.id),
           a.name, a.id
    FROM artists a;
INSERT INTO artist_search (artist_search) VALUES ('optimize');
)sql");
    if (!r) return wrap_error("failed to build the search index", r.error());
    return rebuild_spelling_index(db);
}

}  // namespace orvel::catalogue
