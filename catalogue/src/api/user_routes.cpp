/*
 * Registers the HTTP routes through which a user reads and changes their own playlists, followed
 * artists and offline songs. Each handler goes through as_user, which settles who is asking and
 * borrows a database connection before the handler's inner lambda runs. That lambda checks the
 * remaining input, builds a store on the connection, calls it with the user's id and turns the
 * result into JSON or an error reply. Requests with a JSON body are parsed before as_user, because
 * the claimed username sits in the body; the others take it from the query string. The handlers
 * keep a reference to the ServiceContext, so it must outlive the router.
 */
#include "catalogue/src/api/http_io.h"
#include "catalogue/src/api/routes.h"
#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/user/follows.h"
#include "catalogue/src/user/offline_songs.h"
#include "catalogue/src/user/playlists.h"

namespace orvel::catalogue {
namespace {

// Compared with utf8_length, so it counts characters, whereas kMaxFieldBytes is compared with
// size() and counts bytes. A name of 200 two-byte letters is 400 bytes long and still passes.
constexpr std::size_t kMaxNameChars = 200;
constexpr std::size_t kMaxFieldBytes = 4096;

// Resolves the acting user and lends a connection to `body`; answers every refusal itself.
template <typename Body>
void as_user(http::Request& req, http::ResponseWriter& out, ServiceContext& ctx,
             const std::optional<std::string>& claimed, Body body) {
    // The user is settled before a connection is taken, so a refused request never occupies one
    // from the pool. The body runs before as_user returns, which is what lets callers pass lambdas
    // that capture their locals by reference; it must not keep the Database reference, since the
    // connection is held only by this call.
    auto user = acting_user(req, out, ctx.accounts, claimed);
    if (!user) return;
    auto db = ctx.pool.acquire();
    if (!db) return send_internal_error(out, db.error());
    body(*user, **db);
}

// The `username` of a JSON body: absent, a string, or (refused) anything else.
bool body_username(const Json& body, http::ResponseWriter& out, std::optional<std::string>& claimed) {
    // claimed is assigned only when the field is a string, so an absent username stays nullopt
    // while an empty string is passed on as a value. On false the 400 has already been sent and
    // the caller must just return.
    std::string name;
    switch (text_field(body, "username", name)) {
        case FieldState::absent:
            return true;
        case FieldState::present:
            claimed = name;
            return true;
        case FieldState::wrong_type:
            send_error(out, 400, "username must be a string");
            return false;
    }
    return false;
}

// Returns the trimmed name, or nullopt once a 400 has been sent. When the name is optional and
// absent it returns an empty string, which cannot be confused with a real name because a name that
// is sent but blank is refused.
std::optional<std::string> playlist_name(const Json& body, http::ResponseWriter& out, bool required) {
    std::string name;
    auto state = text_field(body, "name", name);
    if (state == FieldState::absent && !required) return std::string();
    // Trimming comes before the checks, so spaces around a name do not count towards the limit and
    // a name of spaces alone is refused as empty.
    name = trimmed(name);
    if (state != FieldState::present || name.empty() || utf8_length(name) > kMaxNameChars) {
        send_error(out, 400, "Playlist name must be 1 to 200 characters");
        return std::nullopt;
    }
    return name;
}

// Reads the stored-song fields of a body; the page sends `thumbnail` and `artist`, some callers `thumb` and `channel`.
std::optional<StoredSong> stored_song(const Json& body, http::ResponseWriter& out) {
    StoredSong song;
    // Tries the keys in order and moves to the next only when one is absent. A key that is present
    // but empty still wins: with videoId "" and id "7" the result is "", and the request is
    // refused below. A field missing under all its keys is accepted.
    auto read = [&](std::initializer_list<const char*> keys, std::string& value) {
        for (const char* key : keys) {
            auto state = text_field(body, key, value);
            if (state == FieldState::wrong_type) return false;
            if (state == FieldState::present) break;
        }
        return value.size() <= kMaxFieldBytes;
    };
    if (!read({"videoId", "id"}, song.video_id) || !read({"title", "name"}, song.title) ||
        !read({"thumbnail", "thumb"}, song.thumbnail) || !read({"artist", "channel"}, song.artist) ||
        !read({"duration"}, song.duration)) {
        send_error(out, 400, "Song fields must be strings of at most 4096 bytes");
        return std::nullopt;
    }
    // The size limit was applied to the text as sent, so padding counts towards the 4096 bytes.
    // Only the id is trimmed and required; the other fields are kept as received.
    song.video_id = trimmed(song.video_id);
    if (song.video_id.empty()) {
        send_error(out, 400, "videoId is required");
        return std::nullopt;
    }
    return song;
}

void add_playlist_routes(Router& router, ServiceContext& ctx) {
    router.add("GET", "/playlists", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        as_user(req, out, ctx, req.query_value("username"), [&](const User& user, Database& db) {
            auto list = PlaylistStore(db).list(user.id);
            if (!list) return send_internal_error(out, list.error());
            send_json(out, 200, list.value());
        });
    });
    router.add("POST", "/playlists", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        auto body = read_json_object(req, out);
        std::optional<std::string> claimed;
        // Both helpers write their own refusal, so a bare return is enough here; sending anything
        // more would answer the request twice. The order matters too, as body is dereferenced only
        // once it is known to hold an object.
        if (!body || !body_username(*body, out, claimed)) return;
        as_user(req, out, ctx, claimed, [&](const User& user, Database& db) {
            // Checked inside as_user, so a caller who is refused as a user gets that answer and
            // not one about the name.
            auto name = playlist_name(*body, out, true);
            if (!name) return;
            auto created = PlaylistStore(db).create(user.id, *name);
            if (!created) return send_internal_error(out, created.error());
            send_json(out, 201, created.value());
        });
    });
    router.add("GET", "/playlists/:id", [&ctx](http::Request& req, http::ResponseWriter& out, const Params& p) {
        as_user(req, out, ctx, req.query_value("username"), [&](const User& user, Database& db) {
            // An id that parse_id rejects, such as "abc", "0" or "-5", becomes an empty result
            // without a query, and so gets the same 404 as a playlist that was not found.
            auto id = parse_id(p[0]);
            auto playlist =
                id ? PlaylistStore(db).get(user.id, *id) : Result<std::optional<Json>>(std::optional<Json>());
            if (!playlist) return send_internal_error(out, playlist.error());
            if (!playlist.value()) return send_error(out, 404, "Playlist not found");
            send_json(out, 200, *playlist.value());
        });
    });
    router.add("PUT", "/playlists/:id", [&ctx](http::Request& req, http::ResponseWriter& out, const Params& p) {
        auto body = read_json_object(req, out);
        std::optional<std::string> claimed;
        if (!body || !body_username(*body, out, claimed)) return;
        as_user(req, out, ctx, claimed, [&](const User& user, Database& db) {
            // Holds only what the request sent. A field that is absent leaves its member
            // untouched, whereas a description or image sent as an empty string is still assigned.
            PlaylistChange change;
            auto name = playlist_name(*body, out, false);
            if (!name) return;
            // Empty here means that no name was sent, since playlist_name refuses a blank one.
            if (!name->empty()) change.name = *name;
            std::string description, image;
            auto d = text_field(*body, "description", description);
            auto i = text_field(*body, "image", image);
            if (d == FieldState::wrong_type || i == FieldState::wrong_type || description.size() > kMaxFieldBytes ||
                image.size() > kMaxFieldBytes)
                return send_error(out, 400, "description and image must be strings of at most 4096 bytes");
            if (d == FieldState::present) change.description = description;
            if (i == FieldState::present) change.image = image;
            // Parsed after the fields are checked, so a bad body gives 400 even when the id is bad
            // as well.
            auto id = parse_id(p[0]);
            auto updated = id ? PlaylistStore(db).update(user.id, *id, change)
                              : Result<std::optional<Json>>(std::optional<Json>());
            if (!updated) return send_internal_error(out, updated.error());
            if (!updated.value()) return send_error(out, 404, "Playlist not found");
            send_json(out, 200, *updated.value());
        });
    });
    router.add("DELETE", "/playlists/:id", [&ctx](http::Request& req, http::ResponseWriter& out, const Params& p) {
        as_user(req, out, ctx, req.query_value("username"), [&](const User& user, Database& db) {
            auto id = parse_id(p[0]);
            auto removed = id ? PlaylistStore(db).remove(user.id, *id) : Result<bool>(false);
            // The two tests differ: the first asks whether the call failed, the second whether it
            // removed anything. Testing the Result alone would report success for a playlist that
            // was not there.
            if (!removed) return send_internal_error(out, removed.error());
            if (!removed.value()) return send_error(out, 404, "Playlist not found");
            send_json(out, 200, Json{{"success", true}});
        });
    });
    router.add("POST", "/playlists/:id/songs", [&ctx](http::Request& req, http::ResponseWriter& out, const Params& p) {
        auto body = read_json_object(req, out);
        std::optional<std::string> claimed;
        if (!body || !body_username(*body, out, claimed)) return;
        as_user(req, out, ctx, claimed, [&](const User& user, Database& db) {
            auto song = stored_song(*body, out);
            if (!song) return;
            auto id = parse_id(p[0]);
            auto change =
                id ? PlaylistStore(db).add_song(user.id, *id, *song) : Result<SongChange>(SongChange::no_playlist);
            if (!change) return send_internal_error(out, change.error());
            if (change.value() == SongChange::no_playlist) return send_error(out, 404, "Playlist not found");
            // A song that was not added is still a success: the reply is 200 with added false,
            // against 201 with added true.
            bool added = change.value() == SongChange::done;
            send_json(out, added ? 201 : 200, Json{{"success", true}, {"added", added}});
        });
    });
    router.add("DELETE", "/playlists/:id/songs/:track",
               [&ctx](http::Request& req, http::ResponseWriter& out, const Params& p) {
                   as_user(req, out, ctx, req.query_value("username"), [&](const User& user, Database& db) {
                       auto id = parse_id(p[0]);
                       // The track segment is passed on as text and not through parse_id, matching
                       // the string video_id that stored_song produces.
                       auto change = id ? PlaylistStore(db).remove_song(user.id, *id, p[1])
                                        : Result<SongChange>(SongChange::no_playlist);
                       if (!change) return send_internal_error(out, change.error());
                       if (change.value() == SongChange::no_playlist) return send_error(out, 404, "Playlist not found");
                       // Unlike adding, where no change is a success, removing a song that is not
                       // in the list is answered with 404.
                       if (change.value() == SongChange::unchanged) return send_error(out, 404, "Song not in playlist");
                       send_json(out, 200, Json{{"success", true}});
                   });
               });
}

void add_follow_routes(Router& router, ServiceContext& ctx) {
    router.add("GET", "/artists/followed", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        as_user(req, out, ctx, req.query_value("username"), [&](const User& user, Database& db) {
            auto names = FollowStore(db).followed(user.id);
            if (!names) return send_internal_error(out, names.error());
            send_json(out, 200, Json{{"artists", names.value()}});
        });
    });
    // One handler serves both paths. It captures follow by value because the loop variable is gone
    // by the time a request arrives.
    for (bool follow : {true, false}) {
        router.add("POST", follow ? "/artists/follow" : "/artists/unfollow",
                   [&ctx, follow](http::Request& req, http::ResponseWriter& out, const Params&) {
                       auto body = read_json_object(req, out);
                       std::optional<std::string> claimed;
                       if (!body || !body_username(*body, out, claimed)) return;
                       as_user(req, out, ctx, claimed, [&](const User& user, Database& db) {
                           std::string name;
                           if (text_field(*body, "artistName", name) != FieldState::present || trimmed(name).empty() ||
                               name.size() > kMaxFieldBytes)
                               return send_error(out, 400, "artistName is required");
                           FollowStore store(db);
                           auto changed = follow ? store.follow(user.id, name) : store.unfollow(user.id, name);
                           if (!changed) return send_internal_error(out, changed.error());
                           send_json(out, 200, Json{{"success", true}, {"changed", changed.value()}});
                       });
                   });
    }
}

void add_offline_routes(Router& router, ServiceContext& ctx) {
    router.add("GET", "/offline-songs", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        as_user(req, out, ctx, req.query_value("username"), [&](const User& user, Database& db) {
            auto songs = OfflineSongStore(db).list(user.id);
            if (!songs) return send_internal_error(out, songs.error());
            send_json(out, 200, songs.value());
        });
    });
    router.add("POST", "/offline-songs/remove", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        auto body = read_json_object(req, out);
        std::optional<std::string> claimed;
        if (!body || !body_username(*body, out, claimed)) return;
        as_user(req, out, ctx, claimed, [&](const User& user, Database& db) {
            std::string video_id;
            if (text_field(*body, "videoId", video_id) != FieldState::present || trimmed(video_id).empty())
                return send_error(out, 400, "videoId is required");
            // The outcome is reported in the reply's removed field and not turned into a 404, so a
            // client can repeat the request without handling an error.
            auto removed = OfflineSongStore(db).remove(user.id, trimmed(video_id));
            if (!removed) return send_internal_error(out, removed.error());
            send_json(out, 200, Json{{"success", true}, {"removed", removed.value()}});
        });
    });
}

}  // namespace

void add_user_routes(Router& router, ServiceContext& ctx) {
    add_playlist_routes(router, ctx);
    add_follow_routes(router, ctx);
    add_offline_routes(router, ctx);
}

}  // namespace orvel::catalogue
