/*
 * Sends each request to the handler registered for its path and method, and logs requests. add
 * groups the methods of one pattern into a Route; dispatch splits the raw path the same way and
 * tries the routes in the order they were added, and the first whose pattern fits decides the
 * answer. Literal segments are compared undecoded, while parameters are decoded after matching.
 */
#include "catalogue/src/api/router.h"

#include "catalogue/src/api/http_io.h"
#include "common/http/recording_writer.h"

#include <chrono>
#include <cstdio>

namespace orvel::catalogue {
namespace {

// Splitting comes before decoding, so "%2F" stays inside its segment. "/a/b" gives "a" and "b";
// "/" gives one empty segment, which the last loop keeps.
std::vector<std::string> split_path(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t start = 1;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        segments.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    // "/playlists/" and "/playlists" name the same resource.
    while (segments.size() > 1 && segments.back().empty()) segments.pop_back();
    return segments;
}

}  // namespace

// Registering the same method and pattern again replaces the handler. Patterns are compared as
// text, so "/a/:x" and "/a/:y" become two routes and the earlier one hides the later, whatever
// their methods.
void Router::add(const std::string& method, const std::string& pattern, RouteHandler handler) {
    auto segments = split_path(pattern);
    for (auto& route : routes_) {
        if (route.segments == segments) {
            route.methods[method] = std::move(handler);
            return;
        }
    }
    Route route{segments, {}};
    route.methods[method] = std::move(handler);
    routes_.push_back(std::move(route));
}

bool Router::match(const Route& route, const std::vector<std::string>& raw, Params& params) {
    params.clear();
    for (std::size_t i = 0; i < route.segments.size(); ++i) {
        const auto& want = route.segments[i];
        if (want == "*") {
            if (i >= raw.size()) return false;
            std::string rest;
            for (std::size_t j = i; j < raw.size(); ++j) rest += (j > i ? "/" : "") + raw[j];
            if (rest.empty()) return false;
            params.push_back(http::percent_decode(rest));
            return true;
        }
        if (i >= raw.size()) return false;
        if (!want.empty() && want.front() == ':') {
            if (raw[i].empty()) return false;
            params.push_back(http::percent_decode(raw[i]));
        } else if (want != raw[i]) {
            return false;
        }
    }
    return raw.size() == route.segments.size();
}

void Router::dispatch(http::Request& request, http::ResponseWriter& out) const {
    auto raw = split_path(request.raw_path);
    Params params;
    for (const auto& route : routes_) {
        if (!match(route, raw, params)) continue;
        // Only the lookup uses GET; request.method stays "HEAD" for the handler.
        auto method = request.method == "HEAD" ? std::string("GET") : request.method;
        auto it = route.methods.find(method);
        if (it == route.methods.end()) {
            std::string allow;
            // Handlers for GET and POST give "GET, HEAD, POST", in the map's sorted order.
            for (const auto& [name, _] : route.methods)
                allow += (allow.empty() ? "" : ", ") + name + (name == "GET" ? ", HEAD" : "");
            http::Headers headers;
            headers.set("Allow", allow);
            send_json(out, 405, Json{{"error", "Method not allowed"}}, headers);
            return;
        }
        it->second(request, out, params);
        return;
    }
    send_error(out, 404, "Not found");
}

http::Handler with_request_log(http::Handler inner) {
    return [inner = std::move(inner)](http::Request& request, http::ResponseWriter& out) {
        auto started = std::chrono::steady_clock::now();
        http::RecordingWriter recorder(out);
        // The line is written after the handler returns, since status, byte count and time are
        // known only then; a handler that throws leaves no line.
        inner(request, recorder);
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        char timing[32];
        std::snprintf(timing, sizeof timing, "%.1f", ms);
        std::string line = request.client_address + " \"" + request.method + " " + request.target + "\" " +
                           std::to_string(recorder.status()) + " " + std::to_string(recorder.bytes()) + " " + timing +
                           "ms\n";
        std::fputs(line.c_str(), stderr);
    };
}

}  // namespace orvel::catalogue
