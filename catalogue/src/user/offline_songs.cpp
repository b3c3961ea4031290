/*
 * Keeps the rows of offline_songs, one per user and video, and hands them out as JSON. record
 * writes a row or overwrites the one already there, list reads a user's rows back in order of
 * download time, and remove deletes one. Database errors travel back through Result, those of the
 * two writers wrapped with the operation that failed.
 */
#include "catalogue/src/user/offline_songs.h"

#include <chrono>

namespace orvel::catalogue {

Result<nlohmann::json> OfflineSongStore::list(std::int64_t user_id) {
    // Column order matters: the loop below reads the fields by index, 0 for video_id up to 7 for
    // downloaded_at. A user without songs gets an empty array, not an error.
    auto q = db_.query(
        "SELECT video_id, title, artist, thumbnail, duration, format, file_size, downloaded_at FROM offline_songs "
        "WHERE user_id = ?1 ORDER BY downloaded_at, rowid");
    if (!q) return q.error();
    q->bind(1, user_id);
    auto songs = nlohmann::json::array();
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return nlohmann::json{{"songs", songs}};
        songs.push_back({{"videoId", q->text(0)},
                         {"title", q->text(1)},
                         {"artist", q->text(2)},
                         {"thumbnail", q->text(3)},
                         {"duration", q->text(4)},
                         {"format", q->text(5)},
                         {"fileSize", q->int64(6)},
                         {"downloadedAt", q->int64(7)}});
    }
}

Result<void> OfflineSongStore::record(std::int64_t user_id, const OfflineSong& song) {
    // Recording a song again replaces its details and its time, so it moves to the end of the list
    // instead of appearing twice.
    auto q = db_.query(
        "INSERT INTO offline_songs (user_id, video_id, title, artist, thumbnail, duration, format, file_size, "
        "downloaded_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
        "ON CONFLICT (user_id, video_id) DO UPDATE SET title = ?3, artist = ?4, thumbnail = ?5, duration = ?6, format "
        "= ?7, "
        "file_size = ?8, downloaded_at = ?9");
    if (!q) return q.error();
    // Milliseconds since the epoch, unlike the whole seconds that followed artists and playlists
    // are stamped with.
    auto now_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    q->bind(1, user_id).bind(2, song.video_id).bind(3, song.title).bind(4, song.artist).bind(5, song.thumbnail);
    q->bind(6, song.duration).bind(7, song.format).bind(8, song.file_size).bind(9, static_cast<std::int64_t>(now_ms));
    if (auto r = q->run(); !r) return wrap_error("failed to record offline song", r.error());
    return {};
}

Result<bool> OfflineSongStore::remove(std::int64_t user_id, const std::string& video_id) {
    auto q = db_.query("DELETE FROM offline_songs WHERE user_id = ?1 AND video_id = ?2");
    if (!q) return q.error();
    q->bind(1, user_id).bind(2, video_id);
    if (auto r = q->run(); !r) return wrap_error("failed to remove offline song", r.error());
    return db_.changes() > 0;
}

}  // namespace orvel::catalogue
