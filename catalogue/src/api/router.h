// Path routing for the catalogue: patterns of literal segments, ":name" segments (one decoded
// segment) and a final "*" (the decoded rest of the path, slashes included). An unknown path
// answers 404, a known path with another method 405; HEAD is served as GET.
#pragma once

#include "common/http/message.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvel::catalogue {

using Params = std::vector<std::string>;
using RouteHandler = std::function<void(http::Request&, http::ResponseWriter&, const Params&)>;

class Router {
public:
    void add(const std::string& method, const std::string& pattern, RouteHandler handler);
    void dispatch(http::Request& request, http::ResponseWriter& out) const;

private:
    struct Route {
        std::vector<std::string> segments;
        std::map<std::string, RouteHandler> methods;
    };
    static bool match(const Route& route, const std::vector<std::string>& raw_segments, Params& params);

    std::vector<Route> routes_;
};

// Wraps a handler so that every request leaves one line on standard error.
http::Handler with_request_log(http::Handler inner);

}  // namespace orvel::catalogue
