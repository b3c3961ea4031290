/*
 * Holds the column lists and row readers that turn tracks, albums and artists into Subsonic answer
 * objects. A caller adds its own WHERE or JOIN text to a select string and passes it to collect,
 * which binds the values, steps through the rows and calls the reader on each. Readers take
 * columns by position, so a select string and the indexes in its reader must change together. The
 * follow map has to be loaded before artist_json can star anyone.
 */
#include "catalogue/src/subsonic/items.h"

#include "catalogue/src/user/follows.h"

#include <ctime>
#include <functional>

namespace orvel::catalogue::subsonic {
namespace {

// The Liked Songs playlist is the user's first playlist of that name, as the page finds it.
const std::string kLikedPlaylist =
    "(SELECT MIN(p.id) FROM playlists p WHERE p.user_id = ?100 AND p.name = 'Liked Songs')";

}  // namespace

// song_json reads these as columns 0 to 17: 13 is the first credited artist, 14 the time the song
// was liked, 15 and 16 the listen count and last listen, 17 the cover. Column 14 is null for a
// song outside the liked playlist, and falls back to the playlist's creation time when the entry
// has no time of its own.
const std::string kSongSelect =
    "SELECT t.id, t.title, t.artist_text, t.album_id, al.title, t.track_number, t.disc_number, t.duration_ms, al.year, "
    "t.genre, t.stream_codec, t.gain_db, t.peak, "
    "(SELECT ta.artist_id FROM track_artists ta WHERE ta.track_id = t.id ORDER BY ta.position LIMIT 1), "
    "(SELECT COALESCE(ps.added_at, pl.created_at) FROM playlist_songs ps JOIN playlists pl ON pl.id = ps.playlist_id "
    "WHERE ps.playlist_id = " +
    kLikedPlaylist +
    " AND ps.video_id = CAST(t.id AS TEXT)), "
    "(SELECT COUNT(*) FROM listens l WHERE l.user_id = ?100 AND l.track_id = t.id), "
    "(SELECT MAX(l.listened_at) FROM listens l WHERE l.user_id = ?100 AND l.track_id = t.id), al.cover_id "
    "FROM tracks t JOIN albums al ON al.id = t.album_id ";

// album_json reads these as columns 0 to 13. Counts and marks are scalar subqueries and not joins,
// so an album stays one row however many tracks or listens it has. SUM over no rows is null, which
// COALESCE turns into 0 for an album without tracks.
const std::string kAlbumSelect =
    "SELECT al.id, al.title, al.artist_text, al.year, al.kind, al.cover_id, "
    "(SELECT aa.artist_id FROM album_artists aa WHERE aa.album_id = al.id ORDER BY aa.position LIMIT 1), "
    "(SELECT COUNT(*) FROM tracks t WHERE t.album_id = al.id), "
    "(SELECT COALESCE(SUM(t.duration_ms), 0) FROM tracks t WHERE t.album_id = al.id), "
    "(SELECT t.genre FROM tracks t WHERE t.album_id = al.id AND t.genre <> '' ORDER BY t.track_number LIMIT 1), "
    "(SELECT s.starred_at FROM starred_albums s WHERE s.user_id = ?100 AND s.album_id = al.id), "
    "(SELECT COUNT(*) FROM listens l JOIN tracks t ON t.id = l.track_id WHERE l.user_id = ?100 AND t.album_id = "
    "al.id), "
    "(SELECT MAX(l.listened_at) FROM listens l JOIN tracks t ON t.id = l.track_id WHERE l.user_id = ?100 AND "
    "t.album_id = al.id), al.added_at "
    "FROM albums al ";

const std::string kArtistSelect =
    "SELECT a.id, a.name, a.image_id, (SELECT COUNT(*) FROM album_artists aa WHERE aa.artist_id = a.id) FROM artists "
    "a ";

std::string iso_time(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // gmtime_r fills the caller's struct, so threads do not share a buffer. 0 seconds gives
    // 1970-01-01T00:00:00Z.
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

Json song_json(const Query& q) {
    auto codec = q.text(10);
    bool flac = codec == "flac";
    // Adding 500 before the division rounds to the nearest second: 215500 ms gives 216 and 215499
    // ms gives 215. A codec other than flac or opus is announced as audio/mp4.
    Json song{
        {"id", std::to_string(q.int64(0))},
        {"parent", std::to_string(q.int64(3))},
        {"isDir", false},
        {"title", q.text(1)},
        {"album", q.text(4)},
        {"artist", q.text(2)},
        {"track", q.int64(5)},
        {"discNumber", q.int64(6)},
        {"duration", (q.int64(7) + 500) / 1000},
        {"contentType", flac              ? "audio/flac"
                        : codec == "opus" ? "audio/ogg"
                                          : "audio/mp4"},
        {"suffix", flac              ? "flac"
                   : codec == "opus" ? "opus"
                                     : "m4a"},
        {"albumId", std::to_string(q.int64(3))},
        {"type", "music"},
        {"mediaType", "song"},
        {"isVideo", false},
        {"playCount", q.int64(15)},
    };
    // Optional members are left out when there is no value, not sent as null or zero.
    if (!q.is_null(8)) song["year"] = q.int64(8);
    if (!q.text(9).empty()) song["genre"] = q.text(9);
    if (!q.is_null(13)) song["artistId"] = std::to_string(q.int64(13));
    if (!q.is_null(14)) song["starred"] = iso_time(q.int64(14));
    if (!q.is_null(16)) song["played"] = iso_time(q.int64(16));
    // The cover id is built from the album's id, so songs of one album share it.
    if (!q.text(17).empty()) song["coverArt"] = "al-" + std::to_string(q.int64(3));
    // ReplayGain from the catalogue's loudness: the gain that brings the track to the common level, and its
    // peak as a fraction of full scale.
    if (!q.is_null(11) || !q.is_null(12)) {
        Json gain = Json::object();
        if (!q.is_null(11)) gain["trackGain"] = q.real(11);
        if (!q.is_null(12)) gain["trackPeak"] = q.real(12);
        song["replayGain"] = gain;
    }
    return song;
}

Json album_json(const Query& q) {
    auto id = std::to_string(q.int64(0));
    auto kind = q.text(4);
    Json album{
        {"id", id},
        {"name", q.text(1)},
        {"title", q.text(1)},
        {"album", q.text(1)},
        {"artist", q.text(2)},
        {"songCount", q.int64(7)},
        {"duration", (q.int64(8) + 500) / 1000},
        {"playCount", q.int64(11)},
        {"isDir", true},
        {"releaseTypes", Json::array({kind == "ep"       ? "EP"
                                      : kind == "single" ? "Single"
                                                         : "Album"})},
    };
    if (!q.is_null(3)) album["year"] = q.int64(3);
    if (!q.text(5).empty()) album["coverArt"] = "al-" + id;
    if (!q.is_null(6)) album["artistId"] = std::to_string(q.int64(6));
    // The subquery already skips empty genres, so a null test is enough here, unlike in song_json.
    if (!q.is_null(9)) album["genre"] = q.text(9);
    if (!q.is_null(10)) album["starred"] = iso_time(q.int64(10));
    if (!q.is_null(12)) album["played"] = iso_time(q.int64(12));
    // SQLite reads a null integer as 0, so this one test leaves out both an unset and a zero time.
    if (q.int64(13) > 0) album["created"] = iso_time(q.int64(13));
    return album;
}

Json artist_json(const Query& q, const std::map<std::string, std::int64_t>& followed) {
    auto id = std::to_string(q.int64(0));
    auto name = q.text(1);
    Json artist{{"id", id}, {"name", name}, {"albumCount", q.int64(3)}};
    if (!q.text(2).empty()) artist["coverArt"] = "ar-" + id;
    // Follows are matched by name key and not by id, so artists whose names give the same key are
    // starred together.
    if (auto it = followed.find(artist_name_key(name)); it != followed.end()) artist["starred"] = iso_time(it->second);
    return artist;
}

Result<std::map<std::string, std::int64_t>> followed_artists(Database& db, std::int64_t user_id) {
    auto q = db.query("SELECT name_key, followed_at FROM followed_artists WHERE user_id = ?1");
    if (!q) return q.error();
    q->bind(1, user_id);
    std::map<std::string, std::int64_t> followed;
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return followed;
        followed[q->text(0)] = q->int64(1);
    }
}

Result<Json> collect(Database& db, const std::string& sql, std::int64_t user_id, const std::vector<Bind>& binds,
                     const std::function<Json(const Query&)>& item) {
    auto q = db.query(sql);
    if (!q) return q.error();
    // SQLite refuses to bind a parameter number beyond the statement's highest, and some
    // statements, such as those on kArtistSelect, do not use ?100.
    if (sql.find("?100") != std::string::npos) q->bind(kUserParam, user_id);
    for (std::size_t i = 0; i < binds.size(); ++i) {
        int index = static_cast<int>(i) + 1;
        // A number wins if both are set, and a Bind with neither binds null. Binds {7} and {100}
        // become ?1 = 7 and ?2 = 100.
        if (binds[i].number)
            q->bind(index, *binds[i].number);
        else if (binds[i].text)
            q->bind(index, *binds[i].text);
        else
            q->bind_null(index);
    }
    Json list = Json::array();
    for (;;) {
        auto row = q->step();
        // A failure part way drops the rows gathered so far, so a cut-off list is not mistaken for
        // a full one.
        if (!row) return row.error();
        if (!row.value()) return list;
        list.push_back(item(*q));
    }
}

Result<std::vector<std::int64_t>> collect_ids(Database& db, const std::string& sql, std::int64_t user_id,
                                              const std::vector<Bind>& binds) {
    std::vector<std::int64_t> ids;
    // The ids are gathered as a side effect of the callback; the list of null items that collect
    // builds is used only for its error.
    auto rows = collect(db, sql, user_id, binds, [&](const Query& q) {
        ids.push_back(q.int64(0));
        return Json();
    });
    if (!rows) return rows.error();
    return ids;
}

Result<Json> items_by_id(Database& db, const std::string& sql, std::int64_t user_id,
                         const std::vector<std::int64_t>& ids, const std::function<Json(const Query&)>& item) {
    Json list = Json::array();
    // One query per id keeps the order of ids, and an id given twice yields its item twice. A
    // single IN query would promise neither.
    for (auto id : ids) {
        auto found = collect(db, sql, user_id, {{id}}, item);
        if (!found) return found.error();
        for (auto& one : found.value()) list.push_back(std::move(one));
    }
    return list;
}

Result<std::optional<std::int64_t>> liked_songs_playlist(Database& db, std::int64_t user_id) {
    auto q = db.query("SELECT MIN(id) FROM playlists WHERE user_id = ?1 AND name = ?2");
    if (!q) return q.error();
    q->bind(1, user_id).bind(2, kLikedSongsName);
    auto row = q->step();
    if (!row) return row.error();
    // MIN without GROUP BY gives one row even when nothing matches, holding null, so the null test
    // is what tells that there is no such playlist.
    if (q->is_null(0)) return std::optional<std::int64_t>();
    return std::optional<std::int64_t>(q->int64(0));
}

}  // namespace orvel::catalogue::subsonic
