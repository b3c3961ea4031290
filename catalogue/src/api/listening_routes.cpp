// The page's paths for apps and listening: API keys (made, listed, revoked), listens (one per play),
// the most played tracks, and the ListenBrainz connection.
#include "catalogue/src/api/listening_routes.h"
#include "catalogue/src/api/http_io.h"
#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/listens/listen_recorder.h"
#include "catalogue/src/listens/listenbrainz.h"
#include "catalogue/src/subsonic/api_keys.h"
#include "common/text/ascii.h"

#include <ctime>

namespace orvel::catalogue {
namespace {

// Rows asked for; the answer can hold fewer, because tracks that are not found are left out.
constexpr int kMostPlayedLimit = 50;
// In bytes, and measured before the text is trimmed.
constexpr std::size_t kLongestPlayKey = 128;
// A listen the page could not deliver at once (offline, catalogue down) is sent later with its age.
constexpr std::int64_t kOldestListenSeconds = 366LL * 24 * 3600;

// The optional `secondsAgo` of a listen: 0 when absent, nothing when it is not a whole number of
// seconds within a year. An age rather than a time, so that the page's clock need not agree with ours.
std::optional<std::int64_t> listen_age(const Json& body) {
    auto it = body.find("secondsAgo");
    if (it == body.end() || it->is_null()) return 0;
    // 60 passes, while 60.0 and "60" do not: a JSON number with a fraction part is a float here
    // even if it is whole.
    if (!it->is_number_integer()) return std::nullopt;
    auto age = it->get<std::int64_t>();
    // Both ends are included: 0 and 366 * 86400 = 31622400 seconds pass. A negative age would put
    // the listen in the future.
    if (age < 0 || age > kOldestListenSeconds) return std::nullopt;
    return age;
}

void api_key_routes(Router& router, ServiceContext& ctx) {
    router.add("GET", "/api/apikeys", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        // acting_user has sent the refusal itself when it returns nothing, so the handler just
        // returns. No user name is claimed on these paths: the session alone decides whose data is
        // touched. A connection is acquired only after this check.
        auto user = acting_user(req, out, ctx.accounts, std::nullopt);
        if (!user) return;
        auto db = ctx.pool.acquire();
        if (!db) return send_internal_error(out, db.error());
        auto keys = ApiKeyStore(**db).list(user->id);
        if (!keys) return send_internal_error(out, keys.error());
        send_json(out, 200, keys.value());
    });
    router.add("POST", "/api/apikeys", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        // The body is read before the session is checked, so a malformed one is answered with 400,
        // 413 or 415 even when nobody is logged in.
        auto body = read_json_object(req, out);
        if (!body) return;
        auto user = acting_user(req, out, ctx.accounts, std::nullopt);
        if (!user) return;
        std::string name;
        // A number is accepted as a name too, since text_field gives its digits.
        if (text_field(*body, "name", name) != FieldState::present || trimmed(name).empty())
            return send_error(out, 400, "name must name the app or device");
        name = trimmed(name);
        // Counts characters after trimming, not bytes, so a name in a multi-byte script gets the
        // same room as one in ASCII.
        if (utf8_length(name) > kLongestKeyName) return send_error(out, 400, "name is longer than 64 characters");
        auto db = ctx.pool.acquire();
        if (!db) return send_internal_error(out, db.error());
        auto made = ApiKeyStore(**db).create(user->id, name);
        if (!made) return send_internal_error(out, made.error());
        // An empty value is not a failure: the store made no key because the user is at the limit,
        // which is a 409 the user can resolve.
        if (!made.value()) return send_error(out, 409, "Revoke a key first: at most 50 keys");
        // The store returns the key's text apart from its record; the two are joined for this
        // answer.
        auto reply = made.value()->record;
        reply["key"] = made.value()->key;
        send_json(out, 201, reply);
    });
    router.add("DELETE", "/api/apikeys/:id", [&ctx](http::Request& req, http::ResponseWriter& out, const Params& p) {
        auto user = acting_user(req, out, ctx.accounts, std::nullopt);
        if (!user) return;
        auto id = parse_id(p[0]);
        // An id that is no number cannot name a key, so it gets the same 404 as an unknown one and
        // the store is not asked.
        if (!id) return send_error(out, 404, "Key not found");
        auto db = ctx.pool.acquire();
        if (!db) return send_internal_error(out, db.error());
        // The user's id goes along with the key's id, so the store can tell whose key is meant; a
        // false result becomes a 404.
        auto revoked = ApiKeyStore(**db).revoke(user->id, *id);
        if (!revoked) return send_internal_error(out, revoked.error());
        if (!revoked.value()) return send_error(out, 404, "Key not found");
        send_json(out, 200, Json{{"revoked", true}});
    });
}

// The handlers keep references to `ctx` and `listens` after this function returns, so both must
// live as long as the router.
void listen_routes(Router& router, ServiceContext& ctx, ListenRecorder& listens) {
    router.add("POST", "/api/listens", [&ctx, &listens](http::Request& req, http::ResponseWriter& out, const Params&) {
        auto body = read_json_object(req, out);
        if (!body) return;
        auto user = acting_user(req, out, ctx.accounts, std::nullopt);
        if (!user) return;
        std::string id, play;
        // The id may be sent as text or as a number, "12" or 12. One that is absent or of another
        // type is a 400, while text that is no track id is a 404 below.
        if (text_field(*body, "id", id) != FieldState::present) return send_error(out, 400, "id must name a track");
        // playId is optional, so `absent` passes and leaves `play` empty.
        if (text_field(*body, "playId", play) == FieldState::wrong_type || play.size() > kLongestPlayKey)
            return send_error(out, 400, "playId must be a short text");
        auto age = listen_age(*body);
        if (!age) return send_error(out, 400, "secondsAgo must be whole seconds, at most a year");
        auto track = parse_id(trimmed(id));
        if (!track) return send_error(out, 404, "Track not found");
        std::optional<std::string> key;
        // " a1 " becomes "page:a1"; the prefix keeps the page's play ids apart from keys with
        // another origin. A blank playId gives no key at all, not the bare prefix, which separate
        // plays would otherwise share.
        if (!trimmed(play).empty()) key = "page:" + trimmed(play);
        // Counted back from the server's clock: with secondsAgo 3600 and a present time of
        // 1000000, the listen is placed at 996400.
        auto heard_at = static_cast<std::int64_t>(std::time(nullptr)) - *age;
        auto recorded = listens.record(user->id, *track, heard_at, key);
        if (!recorded) return send_internal_error(out, recorded.error());
        if (recorded.value() == ListenResult::unknown_track) return send_error(out, 404, "Track not found");
        // 201 when a listen was stored. Any other result left here is still a success, 200 with
        // `recorded` false, so a client need not treat it as an error.
        send_json(out, recorded.value() == ListenResult::recorded ? 201 : 200,
                  Json{{"recorded", recorded.value() == ListenResult::recorded}});
    });
    router.add("GET", "/api/listens/most-played", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        auto user = acting_user(req, out, ctx.accounts, std::nullopt);
        if (!user) return;
        auto db = ctx.pool.acquire();
        if (!db) return send_internal_error(out, db.error());
        auto top = most_played(**db, user->id, kMostPlayedLimit);
        if (!top) return send_internal_error(out, top.error());
        CatalogueReader reader(**db, ctx.image_base);
        Json items = Json::array();
        // One track lookup for each row, on the connection already held, so kMostPlayedLimit also
        // bounds the number of lookups. The order from most_played is kept.
        for (auto [track, plays] : top.value()) {
            auto item = reader.track_item(std::to_string(track));
            if (!item) return send_internal_error(out, item.error());
            // A track that was played but is no longer found is skipped, so one gap does not fail
            // the whole list.
            if (!item.value()) continue;
            // track_item wraps its single track in an array, as /api/search sends it; the list
            // needs the bare object, to which the play count is added.
            auto record = (*item.value())[0];
            record["plays"] = plays;
            items.push_back(record);
        }
        send_json(out, 200, Json{{"items", items}});
    });
}

// PUT and DELETE end by reading the status again, so they answer in the same shape as GET and show
// the state after the change. As with the listens, `forwarder` is held by reference and must
// outlive the router.
void listenbrainz_routes(Router& router, ServiceContext& ctx, ListenBrainzForwarder& forwarder) {
    router.add("GET", "/api/listenbrainz",
               [&ctx, &forwarder](http::Request& req, http::ResponseWriter& out, const Params&) {
                   auto user = acting_user(req, out, ctx.accounts, std::nullopt);
                   if (!user) return;
                   auto status = forwarder.status(user->id);
                   if (!status) return send_internal_error(out, status.error());
                   send_json(out, 200, status.value());
               });
    router.add("PUT", "/api/listenbrainz",
               [&ctx, &forwarder](http::Request& req, http::ResponseWriter& out, const Params&) {
                   auto body = read_json_object(req, out);
                   if (!body) return;
                   auto user = acting_user(req, out, ctx.accounts, std::nullopt);
                   if (!user) return;
                   std::string token;
                   if (text_field(*body, "token", token) != FieldState::present || trimmed(token).empty())
                       return send_error(out, 400, "token must be the ListenBrainz user token");
                   token = trimmed(token);
                   // Measured after trimming, so spaces pasted around a token do not count.
                   if (token.size() > kLongestToken) return send_error(out, 400, "token is too long");
                   // Only a connect that succeeded goes on to the status; a failure answers 500
                   // and leaves the handler.
                   if (auto r = forwarder.connect(user->id, token); !r) return send_internal_error(out, r.error());
                   auto status = forwarder.status(user->id);
                   if (!status) return send_internal_error(out, status.error());
                   send_json(out, 200, status.value());
               });
    router.add("DELETE", "/api/listenbrainz",
               [&ctx, &forwarder](http::Request& req, http::ResponseWriter& out, const Params&) {
                   auto user = acting_user(req, out, ctx.accounts, std::nullopt);
                   if (!user) return;
                   // No check for an existing connection is made here; the forwarder decides what
                   // disconnecting means for a user without one.
                   if (auto r = forwarder.disconnect(user->id); !r) return send_internal_error(out, r.error());
                   auto status = forwarder.status(user->id);
                   if (!status) return send_internal_error(out, status.error());
                   send_json(out, 200, status.value());
               });
}

}  // namespace

// The handlers capture the caller's own objects through these references, not the parameters, so
// they stay valid after this returns as long as the three objects do.
void add_listening_routes(Router& router, ServiceContext& ctx, ListenRecorder& listens,
                          ListenBrainzForwarder& forwarder) {
    api_key_routes(router, ctx);
    listen_routes(router, ctx, listens);
    listenbrainz_routes(router, ctx, forwarder);
}

}  // namespace orvel::catalogue
