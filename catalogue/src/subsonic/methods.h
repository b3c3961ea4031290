// The Subsonic methods, by name. Each gets the call (its arguments, the acting user, the connection
// it borrows) and answers a payload for the envelope, a failure, or that it has answered itself (media).
#pragma once

#include "catalogue/src/api/routes.h"
#include "catalogue/src/subsonic/args.h"
#include "catalogue/src/subsonic/now_playing.h"
#include "catalogue/src/subsonic/response.h"

#include <functional>
#include <map>
#include <semaphore>
#include <string>
#include <variant>

namespace orvel::catalogue {
class ListenRecorder;
}

namespace orvel::catalogue::subsonic {

struct Answered {};
using Outcome = std::variant<Json, Failure, Answered>;

struct Call {
    ServiceContext& ctx;
    http::Request& req;
    http::ResponseWriter& out;
    const MethodArgs& args;
    User user;
    NowPlaying& now_playing;
    ListenRecorder& listens;
    // Transcodes under way hold a worker each; past this many a client is told to try again, so
    // transcoding never takes every worker from the other requests.
    std::counting_semaphore<16>& transcode_slots;
};

inline constexpr int kTranscodesAtOnce = 4;

using Method = std::function<Outcome(Call&)>;
using MethodTable = std::map<std::string, Method, std::less<>>;

void add_system_methods(MethodTable& table);
void add_browsing_methods(MethodTable& table);
void add_list_methods(MethodTable& table);
void add_media_methods(MethodTable& table);
void add_playlist_methods(MethodTable& table);
void add_user_data_methods(MethodTable& table);

// Logs the cause and answers the generic failure: a client never sees a 500 or the server's inner text.
Failure internal_failure(const Error& error);
Failure not_found(std::string_view what);

// Runs `body` with a database connection, turning a failure to get one into the generic failure.
template <typename Body>
Outcome with_db(Call& call, Body&& body) {
    auto db = call.ctx.pool.acquire();
    if (!db) return internal_failure(db.error());
    return body(**db);
}

}  // namespace orvel::catalogue::subsonic
