// star, unstar (a starred song is in Liked Songs, a starred artist is followed), scrobble, getPlayQueue,
// savePlayQueue.
#include "catalogue/src/api/http_io.h"
#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/listens/listen_recorder.h"
#include "catalogue/src/media/media_files.h"
#include "catalogue/src/subsonic/items.h"
#include "catalogue/src/subsonic/methods.h"
#include "catalogue/src/subsonic/song_records.h"
#include "catalogue/src/user/follows.h"
#include "catalogue/src/user/playlists.h"

#include <ctime>

namespace orvel::catalogue::subsonic {
namespace {

constexpr std::size_t kMostIdsPerCall = 1000;

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Every id of `key` as a row id; error 70 for one that cannot exist.
std::variant<std::vector<std::int64_t>, Failure> ids_of(const MethodArgs& args, const char* key, const char* what) {
    std::vector<std::int64_t> ids;
    // An absent key gives an empty list, not a failure; callers decide whether they need at least
    // one id. Only the form of an id is checked here, not whether a row exists.
    auto texts = args.all(key);
    if (texts.size() > kMostIdsPerCall) return Failure{kGeneric, "At most 1000 ids at a time"};
    for (const auto& text : texts) {
        auto id = parse_id(text);
        if (!id) return not_found(what);
        ids.push_back(*id);
    }
    return ids;
}

// The table name is joined into the SQL text because a name cannot be bound as a parameter. It
// must therefore be a constant from the code, never text from a client.
Result<bool> row_exists(Database& db, const char* table, std::int64_t id) {
    auto q = db.query(std::string("SELECT 1 FROM ") + table + " WHERE id = ?1");
    if (!q) return q.error();
    q->bind(1, id);
    return q->step();
}

// Follows are kept by artist name while clients send ids, so the id is resolved here. An empty
// optional means there is no such artist.
Result<std::optional<std::string>> artist_name(Database& db, std::int64_t id) {
    auto q = db.query("SELECT name FROM artists WHERE id = ?1");
    if (!q) return q.error();
    q->bind(1, id);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<std::string>();
    return std::optional<std::string>(q->text(0));
}

// Serves both star and unstar, for songs, albums and artists in one call. The arguments are parsed
// and counted before a connection is taken; inside it, a first round of lookups collects the
// records and names that the second round of writes uses.
Outcome change_stars(Call& call, bool star) {
    auto songs = ids_of(call.args, "id", "Song");
    if (auto* f = std::get_if<Failure>(&songs)) return *f;
    auto albums = ids_of(call.args, "albumId", "Album");
    if (auto* f = std::get_if<Failure>(&albums)) return *f;
    auto artists = ids_of(call.args, "artistId", "Artist");
    if (auto* f = std::get_if<Failure>(&artists)) return *f;
    auto& song_ids = std::get<std::vector<std::int64_t>>(songs);
    auto& album_ids = std::get<std::vector<std::int64_t>>(albums);
    auto& artist_ids = std::get<std::vector<std::int64_t>>(artists);
    if (song_ids.empty() && album_ids.empty() && artist_ids.empty())
        return Failure{kMissingParameter, "Required parameter is missing: id, albumId or artistId"};
    return with_db(call, [&](Database& db) -> Outcome {
        // Everything named must exist before anything changes.
        std::vector<StoredSong> records;
        for (auto id : song_ids) {
            // stored_song takes the id as text, so the parsed number is written out again.
            auto song = stored_song(db, call.ctx.image_base, std::to_string(id));
            if (!song) return internal_failure(song.error());
            if (!song.value()) return not_found("Song");
            records.push_back(*song.value());
        }
        for (auto id : album_ids) {
            auto exists = row_exists(db, "albums", id);
            if (!exists) return internal_failure(exists.error());
            if (!exists.value()) return not_found("Album");
        }
        std::vector<std::string> names;
        for (auto id : artist_ids) {
            auto name = artist_name(db, id);
            if (!name) return internal_failure(name.error());
            if (!name.value()) return not_found("Artist");
            names.push_back(*name.value());
        }
        if (!records.empty()) {
            // Liked Songs is an ordinary playlist that may not exist yet. It is created on the
            // first star; unstar never creates it.
            auto liked = liked_songs_playlist(db, call.user.id);
            if (!liked) return internal_failure(liked.error());
            PlaylistStore playlists(db);
            if (!liked.value() && star) {
                auto created = playlists.create(call.user.id, kLikedSongsName);
                if (!created) return internal_failure(created.error());
                // create answers with a JSON object whose id is text; it is parsed back so that
                // the loop below has a row id.
                liked = std::optional<std::int64_t>(
                    *parse_id(created.value()["id"].template get_ref<const std::string&>()));
            }
            for (const auto& song : records) {
                // Reached on unstar when the user has no Liked Songs: there is nothing to remove,
                // and the call still succeeds.
                if (!liked.value()) break;
                auto changed = star ? playlists.add_song(call.user.id, *liked.value(), song)
                                    : playlists.remove_song(call.user.id, *liked.value(), song.video_id);
                if (!changed) return internal_failure(changed.error());
            }
        }
        for (auto id : album_ids) {
            // Both statements can be repeated without an error. Starring an album again keeps its
            // first starred_at, and removing a star that is not there deletes no row.
            auto q =
                db.query(star ? "INSERT INTO starred_albums (user_id, album_id, starred_at) VALUES (?1, ?2, ?3) ON "
                                "CONFLICT DO NOTHING"
                              : "DELETE FROM starred_albums WHERE user_id = ?1 AND album_id = ?2");
            if (!q) return internal_failure(q.error());
            q->bind(1, call.user.id).bind(2, id);
            // Only the INSERT has a third parameter; the DELETE ends at ?2.
            if (star) q->bind(3, now_seconds());
            if (auto r = q->run(); !r) return internal_failure(r.error());
        }
        FollowStore follows(db);
        for (const auto& name : names) {
            auto changed = star ? follows.follow(call.user.id, name) : follows.unfollow(call.user.id, name);
            if (!changed) return internal_failure(changed.error());
        }
        return Json::object();
    });
}

// Has two modes: with submission=false it notes in memory what is playing, otherwise it records
// each id as a listen. At least one id is needed in both.
Outcome scrobble(Call& call) {
    auto ids = ids_of(call.args, "id", "Song");
    if (auto* f = std::get_if<Failure>(&ids)) return *f;
    auto& song_ids = std::get<std::vector<std::int64_t>>(ids);
    if (song_ids.empty()) return Failure{kMissingParameter, "Required parameter is missing: id"};
    auto times = call.args.all("time");
    // Just the exact text "false" turns submission off. An absent value, "0" or "False" counts as
    // a listen.
    bool submission = call.args.get("submission").value_or("true") != "false";
    if (!submission) {
        // Now playing: kept in memory while the track would still be playing.
        auto db = call.ctx.pool.acquire();
        if (!db) return internal_failure(db.error());
        // Only the last id is used, because NowPlaying keeps a single entry for a user and client
        // and an earlier one would be overwritten.
        auto media = track_media(**db, std::to_string(song_ids.back()));
        if (!media) return internal_failure(media.error());
        if (!media.value()) return not_found("Song");
        auto now = std::chrono::steady_clock::now();
        // The entry lasts for the track's length plus one minute: a track of 200000 ms stays
        // listed for 260 seconds. The steady clock is used so that changes to the system time do
        // not shorten or stretch this.
        call.now_playing.set(
            PlayingEntry{call.user.id, call.user.name, song_ids.back(), call.args.get("c").value_or(""), now,
                         now + std::chrono::milliseconds(media.value()->duration_ms) + std::chrono::minutes(1)});
        return Json::object();
    }
    for (std::size_t i = 0; i < song_ids.size(); ++i) {
        auto at = now_seconds();
        // Times are paired with ids by position. With three ids and two times, the third listen
        // gets the server's current time.
        if (i < times.size()) {
            auto ms = parse_integer(times[i]);
            if (!ms || *ms < 0) return Failure{kMissingParameter, "time must be milliseconds since 1970"};
            // Clients send milliseconds and listens are recorded in seconds: 1700000000999 becomes
            // 1700000000. For song 7 the key is then "subsonic:7:1700000000", so the same song
            // reported twice within one second gets the same key.
            at = *ms / 1000;
        }
        // A client that sends the same listen again (a retry) names it by song and time.
        auto key = "subsonic:" + std::to_string(song_ids[i]) + ":" + std::to_string(at);
        auto recorded = call.listens.record(call.user.id, song_ids[i], at, key);
        if (!recorded) return internal_failure(recorded.error());
        if (recorded.value() == ListenResult::unknown_track) return not_found("Song");
    }
    return Json::object();
}

}  // namespace

void add_user_data_methods(MethodTable& table) {
    table["star"] = [](Call& call) { return change_stars(call, true); };
    table["unstar"] = [](Call& call) { return change_stars(call, false); };
    table["scrobble"] = scrobble;

    // Reads back what savePlayQueue stored for the user and expands the saved ids into full song
    // entries.
    table["getPlayQueue"] = [](Call& call) -> Outcome {
        return with_db(call, [&](Database& db) -> Outcome {
            auto q = db.query(
                "SELECT track_ids, current_id, position_ms, changed_at, changed_by FROM play_queues WHERE user_id = "
                "?1");
            if (!q) return internal_failure(q.error());
            q->bind(1, call.user.id);
            auto row = q->step();
            if (!row) return internal_failure(row.error());
            // No saved queue is not an error: the answer is an empty payload.
            if (!row.value()) return Json::object();
            // Parsing with exceptions off gives a discarded value for bad text. That is not an
            // array, so the loop below then runs over an empty list.
            auto ids = Json::parse(q->text(0), nullptr, false);
            Json queue{{"username", call.user.name},
                       {"position", q->int64(2)},
                       {"changed", iso_time(q->int64(3))},
                       {"changedBy", q->text(4)}};
            if (!q->is_null(1)) queue["current"] = q->text(1);
            // The row's columns are all copied by now. They must be read before the reset, and the
            // song queries below use the same connection.
            q->reset();
            Json entries = Json::array();
            // One query per id keeps the saved order and any repeated songs, which a single query
            // over all ids would not do by itself. An id whose track is gone yields no row and is
            // skipped, so the entries can be fewer than the saved ids.
            for (const auto& id : ids.is_array() ? ids : Json::array()) {
                auto songs = collect(db, kSongSelect + "WHERE t.id = ?1", call.user.id,
                                     {{id.is_number_integer() ? id.get<std::int64_t>() : 0}}, song_json);
                if (!songs) return internal_failure(songs.error());
                for (auto& song : songs.value()) entries.push_back(song);
            }
            queue["entry"] = entries;
            return Json{{"playQueue", queue}};
        });
    };

    // Replaces the user's whole queue; nothing is merged with the earlier one. The arguments are
    // checked before a connection is taken.
    table["savePlayQueue"] = [](Call& call) -> Outcome {
        auto ids = ids_of(call.args, "id", "Song");
        if (auto* f = std::get_if<Failure>(&ids)) return *f;
        auto position = clamped_int(call.args, "position", 0, 0, std::numeric_limits<std::int64_t>::max());
        if (auto* f = std::get_if<Failure>(&position)) return *f;
        // Stored as the client sent it, without a check that it is among the ids.
        auto current = call.args.get("current");
        return with_db(call, [&](Database& db) -> Outcome {
            auto& song_ids = std::get<std::vector<std::int64_t>>(ids);
            // Saving an empty list deletes the row, after which getPlayQueue answers its empty
            // payload.
            if (song_ids.empty()) {
                auto q = db.query("DELETE FROM play_queues WHERE user_id = ?1");
                if (!q) return internal_failure(q.error());
                q->bind(1, call.user.id);
                if (auto r = q->run(); !r) return internal_failure(r.error());
                return Json::object();
            }
            // There is one row per user, so a second save updates it. The update reuses ?2 to ?6,
            // so one set of bound values serves both the insert and the update.
            auto q = db.query(
                "INSERT INTO play_queues (user_id, track_ids, current_id, position_ms, changed_at, changed_by) VALUES "
                "(?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (user_id) DO UPDATE SET track_ids = ?2, current_id = ?3, "
                "position_ms = ?4, changed_at = ?5, changed_by = ?6");
            if (!q) return internal_failure(q.error());
            // The ids are stored as JSON array text, such as [5,9,5], which getPlayQueue parses
            // again; order and repeats survive. The time is the server's, in seconds.
            q->bind(1, call.user.id)
                .bind(2, Json(song_ids).dump())
                .bind(3, current)
                .bind(4, std::get<std::int64_t>(position))
                .bind(5, now_seconds())
                .bind(6, call.args.get("c").value_or(""));
            if (auto r = q->run(); !r) return internal_failure(r.error());
            return Json::object();
        });
    };
}

}  // namespace orvel::catalogue::subsonic
