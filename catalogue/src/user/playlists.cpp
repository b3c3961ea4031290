/*
 * Reads and changes playlists and their songs in SQLite and builds the JSON records for them.
 * Ownership is checked in one of two ways: statements on the playlists table carry user_id in
 * their WHERE clause, while the song changes call owns first, because playlist_songs is addressed
 * by playlist id alone. create and update return what get reads back, so callers see the stored
 * state. Songs are ordered by a position that add_song assigns.
 */
#include "catalogue/src/user/playlists.h"

#include <ctime>
#include <map>

namespace orvel::catalogue {
namespace {

using Json = nlohmann::json;

// playlist_json reads these columns by index, so the two must change together. The trailing space
// lets a WHERE clause be appended directly.
const std::string kPlaylistColumns = "SELECT id, name, description, image FROM playlists ";

// Leaves songs as an empty array for the caller to fill, so a playlist without songs still has the
// field.
Json playlist_json(const Query& q) {
    return Json{{"id", std::to_string(q.int64(0))},
                {"name", q.text(1)},
                {"description", q.text(2)},
                {"image", q.text(3)},
                {"songs", Json::array()}};
}

// `first` is the column where the song fields start: 0 in songs_of, 1 in list, where the playlist
// id comes before them.
Json song_json(const Query& q, int first) {
    return Json{{"videoId", q.text(first)},
                {"title", q.text(first + 1)},
                {"thumbnail", q.text(first + 2)},
                {"artist", q.text(first + 3)},
                {"duration", q.text(first + 4)}};
}

}  // namespace

// The step result is the answer: a row means the playlist exists and belongs to the user, no row
// means either of these fails.
Result<bool> PlaylistStore::owns(std::int64_t user_id, std::int64_t playlist_id) {
    auto q = db_.query("SELECT 1 FROM playlists WHERE id = ?1 AND user_id = ?2");
    if (!q) return q.error();
    q->bind(1, playlist_id).bind(2, user_id);
    return q->step();
}

// Does not check the owner; get calls it only after finding the playlist under the user's id.
Result<Json> PlaylistStore::songs_of(std::int64_t playlist_id) {
    auto q = db_.query(
        "SELECT video_id, title, thumbnail, artist, duration FROM playlist_songs WHERE playlist_id = ?1 ORDER BY "
        "position");
    if (!q) return q.error();
    q->bind(1, playlist_id);
    Json songs = Json::array();
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return songs;
        songs.push_back(song_json(*q, 0));
    }
}

// Uses two queries however many playlists there are, and joins the results in memory. `index` maps
// a playlist id to its place in the array: with ids 4 and 9 it holds 4 -> 0 and 9 -> 1, so a song
// row of playlist 9 is appended to playlists[1].
Result<Json> PlaylistStore::list(std::int64_t user_id) {
    auto q = db_.query(kPlaylistColumns + "WHERE user_id = ?1 ORDER BY id");
    if (!q) return q.error();
    q->bind(1, user_id);
    Json playlists = Json::array();
    std::map<std::int64_t, std::size_t> index;
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) break;
        index[q->int64(0)] = playlists.size();
        playlists.push_back(playlist_json(*q));
    }
    auto songs = db_.query(
        "SELECT s.playlist_id, s.video_id, s.title, s.thumbnail, s.artist, s.duration FROM playlist_songs s "
        "JOIN playlists p ON p.id = s.playlist_id WHERE p.user_id = ?1 ORDER BY s.playlist_id, s.position");
    if (!songs) return songs.error();
    songs->bind(1, user_id);
    for (;;) {
        auto row = songs->step();
        if (!row) return row.error();
        if (!row.value()) break;
        // The queries run one after the other, so a playlist created in between can have songs
        // here but no entry in the index; its songs are skipped.
        if (auto it = index.find(songs->int64(0)); it != index.end())
            playlists[it->second]["songs"].push_back(song_json(*songs, 1));
    }
    return Json{{"playlists", playlists}};
}

Result<std::optional<Json>> PlaylistStore::get(std::int64_t user_id, std::int64_t playlist_id) {
    auto q = db_.query(kPlaylistColumns + "WHERE id = ?1 AND user_id = ?2");
    if (!q) return q.error();
    q->bind(1, playlist_id).bind(2, user_id);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<Json>();
    auto playlist = playlist_json(*q);
    auto songs = songs_of(playlist_id);
    if (!songs) return songs.error();
    playlist["songs"] = songs.value();
    return std::optional<Json>(playlist);
}

Result<Json> PlaylistStore::create(std::int64_t user_id, const std::string& name) {
    auto q = db_.query("INSERT INTO playlists (user_id, name, created_at) VALUES (?1, ?2, ?3)");
    if (!q) return q.error();
    q->bind(1, user_id).bind(2, name).bind(3, static_cast<std::int64_t>(std::time(nullptr)));
    if (auto r = q->run(); !r) return wrap_error("failed to create playlist", r.error());
    // last_insert_id must be read before anything else inserts on this connection, or get would
    // look up a different row.
    auto created = get(user_id, db_.last_insert_id());
    if (!created) return created.error();
    return *created.value();
}

Result<std::optional<Json>> PlaylistStore::update(std::int64_t user_id, std::int64_t playlist_id,
                                                  const PlaylistChange& change) {
    // COALESCE keeps the stored column where the parameter is NULL. An empty string is not NULL,
    // so it does overwrite, which is how a description can be cleared.
    auto q = db_.query(
        "UPDATE playlists SET name = COALESCE(?3, name), description = COALESCE(?4, description), image = COALESCE(?5, "
        "image) "
        "WHERE id = ?1 AND user_id = ?2");
    if (!q) return q.error();
    q->bind(1, playlist_id).bind(2, user_id).bind(3, change.name).bind(4, change.description).bind(5, change.image);
    if (auto r = q->run(); !r) return wrap_error("failed to update playlist", r.error());
    // SQLite counts matched rows even when the new values equal the old, so zero means that this
    // user has no such playlist, not that nothing differed.
    if (db_.changes() == 0) return std::optional<Json>();
    return get(user_id, playlist_id);
}

Result<bool> PlaylistStore::remove(std::int64_t user_id, std::int64_t playlist_id) {
    auto q = db_.query("DELETE FROM playlists WHERE id = ?1 AND user_id = ?2");
    if (!q) return q.error();
    q->bind(1, playlist_id).bind(2, user_id);
    if (auto r = q->run(); !r) return wrap_error("failed to delete playlist", r.error());
    return db_.changes() > 0;
}

Result<SongChange> PlaylistStore::add_song(std::int64_t user_id, std::int64_t playlist_id, const StoredSong& song) {
    // The write lock is taken up front, so parallel additions queue instead of picking the same position.
    auto tx = Transaction::begin(db_, TransactionKind::immediate);
    if (!tx) return tx.error();
    auto owned = owns(user_id, playlist_id);
    if (!owned) return owned.error();
    if (!owned.value()) return SongChange::no_playlist;
    // The next position is the highest plus one: 1 in an empty playlist, 4 when 1 and 3 are left
    // after a removal. Gaps do no harm, since positions are only used for sorting.
    auto q = db_.query(
        "INSERT INTO playlist_songs (playlist_id, position, video_id, title, thumbnail, artist, duration, added_at) "
        "VALUES (?1, (SELECT COALESCE(MAX(position), 0) + 1 FROM playlist_songs WHERE playlist_id = ?1), ?2, ?3, ?4, "
        "?5, ?6, ?7) "
        "ON CONFLICT (playlist_id, video_id) DO NOTHING");
    if (!q) return q.error();
    q->bind(1, playlist_id)
        .bind(2, song.video_id)
        .bind(3, song.title)
        .bind(4, song.thumbnail)
        .bind(5, song.artist)
        .bind(6, song.duration)
        .bind(7, static_cast<std::int64_t>(std::time(nullptr)));
    if (auto r = q->run(); !r) return wrap_error("failed to add song", r.error());
    // Read before the commit, while the count still belongs to the insert. Zero means the song was
    // already there.
    bool added = db_.changes() > 0;
    if (auto r = tx->commit(); !r) return r.error();
    return added ? SongChange::done : SongChange::unchanged;
}

Result<SongChange> PlaylistStore::remove_song(std::int64_t user_id, std::int64_t playlist_id,
                                              const std::string& video_id) {
    // The DELETE below does not name the user, so without this check it would reach into other
    // users' playlists.
    auto owned = owns(user_id, playlist_id);
    if (!owned) return owned.error();
    if (!owned.value()) return SongChange::no_playlist;
    auto q = db_.query("DELETE FROM playlist_songs WHERE playlist_id = ?1 AND video_id = ?2");
    if (!q) return q.error();
    q->bind(1, playlist_id).bind(2, video_id);
    if (auto r = q->run(); !r) return wrap_error("failed to remove song", r.error());
    return db_.changes() > 0 ? SongChange::done : SongChange::unchanged;
}

}  // namespace orvel::catalogue
