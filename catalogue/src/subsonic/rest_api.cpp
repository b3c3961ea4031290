/*
 * Takes each Subsonic call from the route to its answer: it collects the arguments, picks the
 * format, finds the method by name, authenticates the caller, runs the method and wraps its
 * outcome. The method table is filled in the constructor and only searched afterwards. Now-playing
 * entries and transcode slots belong to the object, so all calls share them.
 */
#include "catalogue/src/subsonic/rest_api.h"
#include "common/text/ascii.h"

#include "catalogue/src/api/http_io.h"

namespace orvel::catalogue::subsonic {
namespace {

// Methods a client may call before it has credentials.
bool needs_no_credentials(std::string_view name) { return name == "getOpenSubsonicExtensions"; }

// Parameters after the semicolon, such as a charset, are cut off before comparing.
bool is_form(const http::Request& req) {
    auto type = req.headers.get("Content-Type").value_or("");
    auto media_type = trimmed(std::string_view(type).substr(0, type.find(';')));
    return http::iequals(media_type, "application/x-www-form-urlencoded");
}

}  // namespace

std::string method_name(std::string_view segment) {
    if (segment.ends_with(".view")) segment.remove_suffix(5);
    return std::string(segment);
}

RestApi::RestApi(ServiceContext& ctx, ListenRecorder& listens, std::string server_version)
    : ctx_(ctx), listens_(listens), server_version_(std::move(server_version)), authenticator_(ctx.pool, ctx.accounts) {
    add_system_methods(methods_);
    add_browsing_methods(methods_);
    add_list_methods(methods_);
    add_media_methods(methods_);
    add_playlist_methods(methods_);
    add_user_data_methods(methods_);
}

void RestApi::add_routes(Router& router) {
    for (const char* verb : {"GET", "POST"}) {
        // The handler captures this object, so it must outlive the router's use of the route.
        router.add(verb, "/rest/:method", [this](http::Request& req, http::ResponseWriter& out, const Params& p) {
            serve(req, out, method_name(p[0]));
        });
    }
}

void RestApi::serve(http::Request& req, http::ResponseWriter& out, const std::string& name) {
    MethodArgs args;
    args.add_encoded(req.raw_query);
    // The format is settled from the query first, so that a refused POST body is already answered
    // in it.
    auto format = format_named(args.get("f").value_or("xml"));
    auto answer = [&](const std::string& body) {
        http::Headers headers;
        headers.set("Content-Type", content_type(format));
        headers.set("Cache-Control", "no-store");
        out.send(200, headers, body);
    };
    auto fail = [&](const Failure& failure) { answer(render_failure(failure, format, server_version_)); };
    if (req.method == "POST") {
        if (!is_form(req)) return fail({kMissingParameter, "A POST body must be application/x-www-form-urlencoded"});
        auto body = http::read_all(*req.body, kMaxBodyBytes);
        if (!body) return fail({kGeneric, "The request body is larger than 1 MiB or ended early"});
        args.add_encoded(*body);
        // The form may carry "f" as well, so the format is chosen again from the combined
        // arguments.
        format = format_named(args.get("f").value_or("xml"));
    }
    auto method = methods_.find(name);
    if (method == methods_.end()) return fail({kGeneric, "Unknown method: " + name});
    User user;
    if (!needs_no_credentials(name)) {
        auto who = authenticator_.authenticate(args);
        if (auto* failure = std::get_if<Failure>(&who)) return fail(*failure);
        user = std::get<User>(who);
    }
    Call call{ctx_, req, out, args, user, now_playing_, listens_, transcode_slots_};
    auto outcome = method->second(call);
    if (std::holds_alternative<Answered>(outcome)) return;
    if (auto* failure = std::get_if<Failure>(&outcome)) {
        // Once a method has sent the response head, a failure envelope can no longer be sent, so
        // the response is aborted instead.
        if (out.head_sent()) return out.abort();
        return fail(*failure);
    }
    answer(render_ok(std::get<Json>(outcome), format, server_version_));
}

}  // namespace orvel::catalogue::subsonic
