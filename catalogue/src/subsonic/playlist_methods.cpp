// getPlaylists, getPlaylist, createPlaylist, updatePlaylist, deletePlaylist: the same server playlists
// the page keeps, whichever client made them.
#include "catalogue/src/api/http_io.h"
#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/catalogue/image_address.h"
#include "catalogue/src/subsonic/items.h"
#include "catalogue/src/subsonic/methods.h"
#include "catalogue/src/subsonic/song_records.h"
#include "catalogue/src/user/playlists.h"
#include "common/text/ascii.h"

#include "common/http/message.h"

#include <set>

namespace orvel::catalogue::subsonic {
namespace {

constexpr std::size_t kLongestPlaylistName = 200;  // characters
constexpr std::size_t kMostSongsPerCall = 1000;

// playlist_json reads these columns by position, so a change here must be matched there. Playlist
// rows hold the track id as text, hence the CAST. An entry that matches no track still counts in
// the song count but adds nothing to the duration. The text ends in a space so that callers can
// append their WHERE clause.
const std::string kPlaylistSelect =
    "SELECT p.id, p.name, p.description, p.created_at, u.name, "
    "(SELECT COUNT(*) FROM playlist_songs ps WHERE ps.playlist_id = p.id), "
    "(SELECT COALESCE(SUM(t.duration_ms), 0) FROM playlist_songs ps JOIN tracks t ON CAST(t.id AS TEXT) = ps.video_id "
    "WHERE ps.playlist_id = p.id), "
    "(SELECT MAX(ps.added_at) FROM playlist_songs ps WHERE ps.playlist_id = p.id) "
    "FROM playlists p JOIN users u ON u.id = p.user_id ";

// Reads one row of kPlaylistSelect. The duration is rounded to the nearest second: 1499 ms gives 1
// and 1500 ms gives 2. "changed" is the later of the creation time and the newest added_at, and
// falls back to the creation time when the playlist has no songs, as MAX is then null.
Json playlist_json(const Query& q) {
    auto created = iso_time(q.int64(3));
    return Json{{"id", std::to_string(q.int64(0))},
                {"name", q.text(1)},
                {"comment", q.text(2)},
                {"owner", q.text(4)},
                {"public", false},
                {"songCount", q.int64(5)},
                {"duration", (q.int64(6) + 500) / 1000},
                {"created", created},
                {"changed", q.is_null(7) ? created : iso_time(std::max(q.int64(3), q.int64(7)))}};
}

enum class Access { mine, someone_elses, missing };

// Keeps a missing row apart from another user's row, since own_playlist answers them with
// different error codes; a database error is a third way out, through Result.
Result<Access> access_to(Database& db, std::int64_t user_id, std::int64_t playlist_id) {
    auto q = db.query("SELECT user_id FROM playlists WHERE id = ?1");
    if (!q) return q.error();
    q->bind(1, playlist_id);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return Access::missing;
    return q->int64(0) == user_id ? Access::mine : Access::someone_elses;
}

// The playlist named by `key`, the user's own: 10 without one, 70 when unknown, 50 when someone else's.
std::variant<std::int64_t, Failure> own_playlist(Database& db, Call& call, const char* key) {
    auto text = required(call.args, key);
    if (auto* f = std::get_if<Failure>(&text)) return *f;
    auto id = parse_id(std::get<std::string>(text));
    // Text that is no id at all is answered just like an id without a row, so it never reaches the
    // database.
    if (!id) return not_found("Playlist");
    auto access = access_to(db, call.user.id, *id);
    if (!access) return internal_failure(access.error());
    if (access.value() == Access::missing) return not_found("Playlist");
    if (access.value() == Access::someone_elses) return Failure{kNotAuthorised, "The playlist belongs to another user"};
    return *id;
}

// Builds the full answer for one playlist from what the database holds now, so createPlaylist can
// call it after its writes. It does not check the owner: callers pass an id that own_playlist
// accepted or that they have just created.
Outcome playlist_with_songs(Database& db, Call& call, std::int64_t id) {
    auto playlists = collect(db, kPlaylistSelect + "WHERE p.id = ?1", call.user.id, {{id}}, playlist_json);
    if (!playlists) return internal_failure(playlists.error());
    if (playlists->empty()) return not_found("Playlist");
    // The join goes through tracks, so an entry whose track is not in the catalogue is left out
    // here although songCount includes it. The position column gives the playlist order.
    auto songs = collect(db,
                         kSongSelect +
                             "JOIN playlist_songs ps ON ps.video_id = CAST(t.id AS TEXT) AND ps.playlist_id = ?1 "
                             "ORDER BY ps.position",
                         call.user.id, {{id}}, song_json);
    if (!songs) return internal_failure(songs.error());
    auto playlist = (*playlists)[0];
    playlist["entry"] = songs.value();
    return Json{{"playlist", playlist}};
}

// Appends songs (by catalogue id) to an owned playlist; an unknown song is error 70 and adds nothing.
std::optional<Failure> add_songs(Database& db, Call& call, std::int64_t playlist_id,
                                 const std::vector<std::string>& ids) {
    if (ids.size() > kMostSongsPerCall) return Failure{kGeneric, "At most 1000 songs at a time"};
    // Two passes: every id is first resolved to a full record, and only then does the store write.
    // Merging the loops would leave the earlier songs added when a later id is unknown.
    std::vector<StoredSong> songs;
    for (const auto& id : ids) {
        auto song = stored_song(db, call.ctx.image_base, id);
        if (!song) return internal_failure(song.error());
        if (!song.value()) return not_found("Song " + id);
        songs.push_back(*song.value());
    }
    // The user id goes along with each call. An empty id list passes through both loops and
    // succeeds, which updatePlaylist relies on when there is nothing to add.
    PlaylistStore store(db);
    for (const auto& song : songs) {
        auto added = store.add_song(call.user.id, playlist_id, song);
        if (!added) return internal_failure(added.error());
    }
    return std::nullopt;
}

// A name of nothing but blanks counts as missing. The length is taken in characters, not bytes,
// and on the text as sent, so surrounding blanks count towards the 200.
std::optional<Failure> check_name(const std::string& name) {
    if (trimmed(name).empty()) return Failure{kMissingParameter, "Required parameter is missing: name"};
    if (utf8_length(name) > kLongestPlaylistName) return Failure{kGeneric, "The name is longer than 200 characters"};
    return std::nullopt;
}

}  // namespace

void add_playlist_methods(MethodTable& table) {
    table["getPlaylists"] = [](Call& call) -> Outcome {
        auto name = call.args.get("username");
        // An absent or empty username means the caller, and the caller's own name is accepted in
        // any letter case. Any other name is refused before a connection is taken.
        if (name && !name->empty() && !http::iequals(*name, call.user.name))
            return Failure{kNotAuthorised, "Only your own playlists can be listed"};
        return with_db(call, [&](Database& db) -> Outcome {
            auto list = collect(db, kPlaylistSelect + "WHERE p.user_id = ?1 ORDER BY p.id", call.user.id,
                                {{call.user.id}}, playlist_json);
            if (!list) return internal_failure(list.error());
            return Json{{"playlists", {{"playlist", list.value()}}}};
        });
    };

    table["getPlaylist"] = [](Call& call) -> Outcome {
        return with_db(call, [&](Database& db) -> Outcome {
            auto id = own_playlist(db, call, "id");
            if (auto* f = std::get_if<Failure>(&id)) return *f;
            return playlist_with_songs(db, call, std::get<std::int64_t>(id));
        });
    };

    // Serves two calls: with playlistId it refills an existing playlist, without it it makes a new
    // one. Both branches leave the row id in `id` and then share the adding of songs and the final
    // read.
    table["createPlaylist"] = [](Call& call) -> Outcome {
        return with_db(call, [&](Database& db) -> Outcome {
            std::int64_t id = 0;
            auto songs = call.args.all("songId");
            if (call.args.has("playlistId")) {
                // Replaces the songs of an existing playlist.
                auto existing = own_playlist(db, call, "playlistId");
                if (auto* f = std::get_if<Failure>(&existing)) return *f;
                id = std::get<std::int64_t>(existing);
                for (const auto& song : songs)
                    if (!parse_id(song)) return not_found("Song " + song);
                // This statement names only the playlist, not the user, so it depends on
                // own_playlist having settled ownership above.
                auto clear = db.query("DELETE FROM playlist_songs WHERE playlist_id = ?1");
                if (!clear) return internal_failure(clear.error());
                clear->bind(1, id);
                if (auto r = clear->run(); !r) return internal_failure(r.error());
                // The name is optional here: when it is absent or empty the playlist keeps the one
                // it has.
                if (auto name = call.args.get("name"); name && !name->empty()) {
                    if (auto f = check_name(*name)) return *f;
                    auto renamed = PlaylistStore(db).update(call.user.id, id, PlaylistChange{*name, {}, {}});
                    if (!renamed) return internal_failure(renamed.error());
                }
            } else {
                // A new playlist needs a name; an absent one becomes empty text, which check_name
                // answers with error 10.
                auto name = call.args.get("name").value_or("");
                if (auto f = check_name(name)) return *f;
                // Looks up each song before the playlist is created, so an unknown id is refused
                // without leaving an empty playlist behind. The records are not kept; add_songs
                // reads them again.
                for (const auto& song : songs) {
                    auto found = stored_song(db, call.ctx.image_base, song);
                    if (!found) return internal_failure(found.error());
                    if (!found.value()) return not_found("Song " + song);
                }
                auto created = PlaylistStore(db).create(call.user.id, trimmed(name));
                if (!created) return internal_failure(created.error());
                // The store answers with a JSON object whose id is text, so it is turned back into
                // a row id. The dereference relies on the store giving a valid id.
                id = *parse_id(created.value()["id"].template get_ref<const std::string&>());
            }
            if (auto f = add_songs(db, call, id, songs)) return *f;
            return playlist_with_songs(db, call, id);
        });
    };

    table["updatePlaylist"] = [](Call& call) -> Outcome {
        return with_db(call, [&](Database& db) -> Outcome {
            auto id = own_playlist(db, call, "playlistId");
            if (auto* f = std::get_if<Failure>(&id)) return *f;
            auto playlist = std::get<std::int64_t>(id);
            PlaylistChange change;
            // Only arguments that were sent end up in the change. A name that is sent but blank is
            // refused, not ignored, unlike in createPlaylist with a playlistId.
            if (auto name = call.args.get("name")) {
                if (auto f = check_name(*name)) return *f;
                change.name = trimmed(*name);
            }
            // An empty comment is still a value, so sending one replaces the description with
            // empty text.
            if (auto comment = call.args.get("comment")) change.description = *comment;
            if (change.name || change.description) {
                auto updated = PlaylistStore(db).update(call.user.id, playlist, change);
                if (!updated) return internal_failure(updated.error());
            }
            // Indexes name positions before this call's changes.
            std::set<std::int64_t> remove;
            for (const auto& text : call.args.all("songIndexToRemove")) {
                auto index = parse_integer(text);
                if (!index || *index < 0) return Failure{kMissingParameter, "songIndexToRemove must be a position"};
                // A set, so an index sent twice counts once.
                remove.insert(*index);
            }
            if (!remove.empty()) {
                // An index is the rank in this order, counted from 0, and not the stored position:
                // with stored positions 2, 5 and 9, index 1 means the row at 5. Indexes past the
                // end match no row and are ignored.
                auto q = db.query("SELECT video_id FROM playlist_songs WHERE playlist_id = ?1 ORDER BY position");
                if (!q) return internal_failure(q.error());
                q->bind(1, playlist);
                // Ids are collected during the read and removed after it. For songs a, b, c and
                // indexes 0 and 2 this gathers a and c; removing during the count could shift the
                // later indexes.
                std::vector<std::string> doomed;
                for (std::int64_t index = 0;; ++index) {
                    auto row = q->step();
                    if (!row) return internal_failure(row.error());
                    if (!row.value()) break;
                    if (remove.count(index)) doomed.push_back(q->text(0));
                }
                // Ends the read on the statement before the same connection starts to change the
                // table it was reading.
                q->reset();
                for (const auto& video_id : doomed) {
                    auto removed = PlaylistStore(db).remove_song(call.user.id, playlist, video_id);
                    if (!removed) return internal_failure(removed.error());
                }
            }
            // Adding comes after removing, so the new songs cannot be hit by this call's indexes.
            if (auto f = add_songs(db, call, playlist, call.args.all("songIdToAdd"))) return *f;
            return Json::object();
        });
    };

    table["deletePlaylist"] = [](Call& call) -> Outcome {
        return with_db(call, [&](Database& db) -> Outcome {
            auto id = own_playlist(db, call, "id");
            if (auto* f = std::get_if<Failure>(&id)) return *f;
            auto removed = PlaylistStore(db).remove(call.user.id, std::get<std::int64_t>(id));
            if (!removed) return internal_failure(removed.error());
            return Json::object();
        });
    };
}

}  // namespace orvel::catalogue::subsonic
