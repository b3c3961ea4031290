// The Subsonic API under /rest/: /rest/NAME and /rest/NAME.view, by GET or form POST, answered in XML
// or (f=json) JSON. Every answer is HTTP 200 with the envelope; a failure is the envelope's error.
#pragma once

#include "catalogue/src/api/routes.h"
#include "catalogue/src/subsonic/auth.h"
#include "catalogue/src/subsonic/methods.h"

#include <string>

namespace orvel::catalogue::subsonic {

inline constexpr const char* kServerVersion = "1.0.0";

class RestApi {
public:
    RestApi(ServiceContext& ctx, ListenRecorder& listens, std::string server_version);
    void add_routes(Router& router);

private:
    void serve(http::Request& req, http::ResponseWriter& out, const std::string& method_name);

    ServiceContext& ctx_;
    ListenRecorder& listens_;
    std::string server_version_;
    Authenticator authenticator_;
    NowPlaying now_playing_;
    std::counting_semaphore<16> transcode_slots_{kTranscodesAtOnce};
    MethodTable methods_;
};

// "getAlbum.view" and "getAlbum" name the same method.
std::string method_name(std::string_view segment);

}  // namespace orvel::catalogue::subsonic
