/*
 * Decides from the Origin field whether a state-changing request may reach the wrapped handler.
 * with_origin_check asks is_state_changing first and then origin_allowed, which compares
 * lower-case text with loopback pages, the request's own Host and the configured list that
 * parse_origin_list prepares. GET, HEAD and OPTIONS pass unchecked, so a handler behind them must
 * not change a user's state.
 */
#include "catalogue/src/api/origin_check.h"

#include "catalogue/src/api/http_io.h"

namespace orvel::catalogue {
namespace {

// "http://127.0.0.1:43117" -> true. The port must be digits; no path, user or query may follow.
bool is_loopback_page(std::string_view origin) {
    constexpr std::string_view scheme = "http://";
    if (!origin.starts_with(scheme)) return false;
    auto rest = origin.substr(scheme.size());
    for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
        if (!rest.starts_with(host)) continue;
        auto port = rest.substr(host.size());
        if (port.empty()) return true;
        if (port.front() != ':' || port.size() < 2 || port.size() > 6) return false;
        for (char c : port.substr(1))
            if (c < '0' || c > '9') return false;
        return true;
    }
    return false;
}

}  // namespace

bool is_state_changing(std::string_view method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

bool origin_allowed(std::string_view origin_field, std::string_view host_field,
                    const std::vector<std::string>& extra_origins) {
    auto origin = lower(trimmed(origin_field));
    if (origin.empty()) return true;
    if (is_loopback_page(origin)) return true;
    auto host = lower(trimmed(host_field));
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!host.empty() && origin == std::string(scheme) + host) return true;
    }
    for (const auto& extra : extra_origins) {
        if (origin == lower(extra)) return true;
    }
    return false;  // includes "null" (sandboxed frames, local files)
}

std::vector<std::string> parse_origin_list(std::string_view text) {
    std::vector<std::string> origins;
    while (!text.empty()) {
        auto comma = text.find(',');
        auto item = trimmed(text.substr(0, comma));
        while (!item.empty() && item.back() == '/') item.pop_back();
        if (!item.empty()) origins.push_back(item);
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    }
    return origins;
}

http::Handler with_origin_check(std::vector<std::string> extra_origins, http::Handler inner) {
    return [extra = std::move(extra_origins), inner = std::move(inner)](http::Request& request,
                                                                        http::ResponseWriter& out) {
        if (is_state_changing(request.method)) {
            auto origins = request.headers.get_all("Origin");
            // Several Origin fields are refused whatever they hold; with none, the loop does not
            // run and the request passes.
            bool allowed = origins.size() <= 1;
            auto host = request.headers.get("Host").value_or("");
            for (const auto& origin : origins) allowed = allowed && origin_allowed(origin, host, extra);
            if (!allowed) return send_error(out, 403, "Requests from this origin are not allowed");
        }
        inner(request, out);
    };
}

}  // namespace orvel::catalogue
