#include "host/proxy/catalogue_proxy.h"

#include "host/proxy/upstream_client.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace orvel::proxy {

namespace {

// `p` is `root` itself or lies below it (`root` then a slash): "/offline-songs" is not under "/offline".
bool is_at_or_below(std::string_view p, std::string_view root) {
    return p.starts_with(root) && (p.size() == root.size() || p[root.size()] == '/');
}

}  // namespace

bool is_forwarded_path(std::string_view p) {
    // Following artists is a catalogue service too: the three paths exactly, so nothing else under /artists leaves.
    if (p == "/artists/follow" || p == "/artists/unfollow" || p == "/artists/followed") return true;
    // So are the offline store's downloads and list, and the warm-up hint: whole segments, so /offlinex stays home.
    for (std::string_view root : {"/offline", "/offline-songs", "/prefetch"})
        if (is_at_or_below(p, root)) return true;
    return p.substr(0, 4) == "/api" || p.substr(0, 7) == "/stream" || p.substr(0, 10) == "/playlists";
}

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An escape cut off by the end counts as bad: in "a%4" the '%' is at 1, and 1 + 2 reaches the size
// 3.
bool has_bad_escape(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (s[i] == '%' && (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2]))) return true;
    return false;
}

}  // namespace

// For example, "b=2&a=1;x&a=%zz&a=4" becomes "a=4&b=2": the pairs with ';' or a bad escape are
// dropped whole, the others sorted by key.
std::string forwarded_query(std::string_view raw) {
    if (raw.find(';') == std::string_view::npos && !has_bad_escape(raw)) return std::string(raw);
    std::map<std::string, std::vector<std::string>> pairs;  // sorted by key, values in arrival order
    std::size_t pos = 0;
    // The last pair sets `pos` to one past the size, which ends the loop; a trailing '&' leaves it
    // equal to the size, giving an empty pair that is skipped.
    while (pos <= raw.size()) {
        auto amp = raw.find('&', pos);
        std::string_view pair = raw.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
        pos = amp == std::string_view::npos ? raw.size() + 1 : amp + 1;
        if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
        auto eq = pair.find('=');
        // Without '=' the whole pair is the key and the value is empty, so "x" is written back as
        // "x=".
        std::string_view key = pair.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        if (has_bad_escape(key) || has_bad_escape(value)) continue;
        // Keys are decoded before grouping, so "%61=1" and "a=2" end up under the same key.
        pairs[http::percent_decode(key, true)].push_back(http::percent_decode(value, true));
    }
    std::string out;
    for (const auto& [key, values] : pairs)
        for (const auto& value : values) {
            if (!out.empty()) out += '&';
            out += http::query_escape(key) + "=" + http::query_escape(value);
        }
    return out;
}

http::Handler newAPIProxy(const CatalogueAddress& address, std::chrono::milliseconds answer_timeout) {
    auto client = std::make_shared<UpstreamClient>(address, answer_timeout);
    return [client](http::Request& req, http::ResponseWriter& out) { client->forward(req, out); };
}

http::Handler withAPIProxy(http::Handler next, const CatalogueAddress& address,
                           std::chrono::milliseconds answer_timeout) {
    http::Handler proxy = newAPIProxy(address, answer_timeout);
    return [proxy = std::move(proxy), next = std::move(next)](http::Request& req, http::ResponseWriter& out) {
        if (is_forwarded_path(req.path))
            proxy(req, out);
        else
            next(req, out);
    };
}

}  // namespace orvel::proxy
