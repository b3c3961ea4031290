/*
 * Derives what the library's lists are read by from the artist, release, track and genre rows. The
 * order of the rebuild matters: tracks get their genre links first, names are then folded into
 * keys in C++, and a last SQL batch copies the fresh artist keys into releases and counts
 * everything. Running it again over unchanged tables gives the same result. The first failing step
 * ends the rebuild with its error, and only a transaction held by the caller ties the steps
 * together.
 */
#include "catalogue/src/catalogue/browse_index.h"

#include "catalogue/src/catalogue/browse_keys.h"

#include <string>

namespace orvel::catalogue {
namespace {

// Rewrites the key columns of `table` from its name columns, only where they changed.
Result<void> refresh_keys(Database& db, const std::string& select, const std::string& update, bool with_letter) {
    auto rows = db.query(select);
    if (!rows) return rows.error();
    for (;;) {
        auto row = rows->step();
        if (!row) return row.error();
        if (!row.value()) return {};
        // "The Cure" without a sort name gives the key "cure" and, from that key, the letter "C".
        // A row met twice would get the same key and be passed over by the update's guard.
        auto key = sort_key_of(rows->text(1), rows->text(2));
        auto set = db.query(update);
        if (!set) return set.error();
        set->bind(1, rows->int64(0)).bind(2, key);
        // The release update has no ?3, so the letter is bound only for artists.
        if (with_letter) set->bind(3, index_letter_of(key));
        if (auto r = set->run(); !r) return r.error();
    }
}

}  // namespace

Result<void> rebuild_browse_index(Database& db) {
    // Tracks that name one genre in the plain column (loaded libraries, catalogues from before genres
    // had several values) count under it.
    if (auto r = db.exec(R"sql(
INSERT OR IGNORE INTO genres (name) SELECT DISTINCT genre FROM tracks WHERE genre <> '';
INSERT OR IGNORE INTO track_genres (track_id, genre_id, position)
    SELECT t.id, g.id, 0 FROM tracks t JOIN genres g ON g.name = t.genre
    WHERE t.genre <> '' AND NOT EXISTS (SELECT 1 FROM track_genres tg WHERE tg.track_id = t.id);
)sql");
        !r)
        return wrap_error("failed to index genres", r.error());
    // IS NOT treats NULL as a value, so a row never keyed is written too; with <> it would be
    // skipped.
    if (auto r = refresh_keys(db, "SELECT id, name, sort_name FROM artists",
                              "UPDATE artists SET sort_key = ?2, index_letter = ?3 WHERE id = ?1 AND "
                              "(sort_key IS NOT ?2 OR index_letter IS NOT ?3)",
                              true);
        !r)
        return wrap_error("failed to index artists", r.error());
    if (auto r = refresh_keys(db, "SELECT id, title, sort_title FROM albums",
                              "UPDATE albums SET title_key = ?2 WHERE id = ?1 AND title_key IS NOT ?2", false);
        !r)
        return wrap_error("failed to index releases", r.error());
    // Album genres are rebuilt from the tracks before genres are counted, and genres no track
    // carries are dropped in between. A release without a linked artist gets an empty artist key,
    // one without a year gets 0, and an added date already set is kept.
    auto r = db.exec(R"sql(
UPDATE albums SET compilation = 1 WHERE compilation = 0 AND artist_text = 'Various Artists' COLLATE NOCASE;
UPDATE albums SET
    artist_key = COALESCE((SELECT a.sort_key FROM album_artists aa JOIN artists a ON a.id = aa.artist_id
                           WHERE aa.album_id = albums.id ORDER BY aa.position LIMIT 1), ''),
    year_key = COALESCE(year, 0),
    added_at = CASE WHEN added_at > 0 THEN added_at
                    ELSE COALESCE((SELECT MIN(t.added_at) FROM tracks t WHERE t.album_id = albums.id), 0) END;
DELETE FROM album_genres;
INSERT INTO album_genres (album_id, genre_id)
    SELECT DISTINCT t.album_id, tg.genre_id FROM track_genres tg JOIN tracks t ON t.id = tg.track_id;
DELETE FROM genres WHERE NOT EXISTS (SELECT 1 FROM track_genres tg WHERE tg.genre_id = genres.id);
UPDATE genres SET
    album_count = (SELECT COUNT(*) FROM album_genres ag WHERE ag.genre_id = genres.id),
    track_count = (SELECT COUNT(*) FROM track_genres tg WHERE tg.genre_id = genres.id);
DELETE FROM browse_letters;
INSERT INTO browse_letters (letter, artists, first_key)
    SELECT index_letter, COUNT(*), MIN(sort_key) FROM artists GROUP BY index_letter;
DELETE FROM browse_totals;
INSERT INTO browse_totals (name, value)
    SELECT 'artists', COUNT(*) FROM artists UNION ALL
    SELECT 'albums', COUNT(*) FROM albums UNION ALL
    SELECT 'albums:compilation', COUNT(*) FROM albums WHERE compilation = 1 UNION ALL
    SELECT 'albums:' || k.kind, (SELECT COUNT(*) FROM albums WHERE compilation = 0 AND kind = k.kind)
        FROM (SELECT 'album' AS kind UNION ALL SELECT 'ep' UNION ALL SELECT 'single') k;
)sql");
    if (!r) return wrap_error("failed to index the library's lists", r.error());
    return {};
}

Result<bool> browse_index_missing(Database& db) {
    // Even an empty name is keyed as "#", so NULL marks only rows that were never keyed.
    auto q = db.query(
        "SELECT EXISTS (SELECT 1 FROM artists WHERE sort_key IS NULL) OR EXISTS (SELECT 1 FROM albums WHERE title_key "
        "IS NULL)");
    if (!q) return q.error();
    auto row = q->step();
    if (!row) return row.error();
    return q->int64(0) != 0;
}

}  // namespace orvel::catalogue
