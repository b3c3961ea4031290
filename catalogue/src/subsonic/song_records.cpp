/*
 * Reads one track with its album's cover and shapes it into the record that a playlist stores,
 * with the artwork address and duration already made into text.
 */
#include "catalogue/src/subsonic/song_records.h"

#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/catalogue/image_address.h"

namespace orvel::catalogue::subsonic {

Result<std::optional<StoredSong>> stored_song(Database& db, const std::string& image_base, const std::string& id) {
    auto row_id = parse_id(id);
    // Malformed ids give an empty optional, as unknown ones do; an error means the database
    // failed, and callers answer the two differently.
    if (!row_id) return std::optional<StoredSong>();
    auto q = db.query(
        "SELECT t.id, t.title, al.cover_id, t.artist_text, t.duration_ms FROM tracks t JOIN albums al ON al.id = "
        "t.album_id WHERE t.id = ?1");
    if (!q) return q.error();
    q->bind(1, *row_id);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<StoredSong>();
    return std::optional<StoredSong>(StoredSong{std::to_string(q->int64(0)), q->text(1),
                                                relayed_image_address(image_base, q->text(2)), q->text(3),
                                                format_duration(q->int64(4))});
}

}  // namespace orvel::catalogue::subsonic
