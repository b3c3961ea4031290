/*
 * Turns a URL into a lower-cased scheme and host[:port], or into an error that quotes the URL and
 * the reason. The parser cuts the text down from scheme to authority to bare name; the name only
 * decides whether plain http is allowed, while the result keeps the port.
 */
#include "host/proxy/catalogue_address.h"

#include <algorithm>
#include <cctype>

namespace orvel::proxy {
namespace {

// Expects a lower-cased name without its port, an IPv6 literal still in brackets. Other spellings,
// such as [0:0:0:0:0:0:0:1], are refused.
bool is_loopback_host(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 in dotted form
    if (host.substr(0, 4) != "127.") return false;
    int dots = 0;
    // Any letter ends the match, so the DNS name 127.0.0.1.example.com is not taken for loopback.
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return dots == 3;
}

}  // namespace

Result<CatalogueAddress> parse_catalogue_address(std::string_view url) {
    auto fail = [&](const std::string& why) {
        return make_error("failed to parse catalogue address \"" + std::string(url) + "\": " + why);
    };
    auto sep = url.find("://");
    if (sep == std::string_view::npos) return fail("no scheme");
    std::string scheme(url.substr(0, sep));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string_view rest = url.substr(sep + 3);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.find_first_of("/?#") != std::string_view::npos) return fail("it must have no path, query or fragment");
    if (rest.find('@') != std::string_view::npos) return fail("it must carry no user name");
    // Also keeps name.front() below from reading an empty view.
    if (rest.empty()) return fail("no host");
    std::string host(rest);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    // Host name without the port, minding bracketed IPv6 literals.
    std::string_view name = host;
    if (name.front() == '[') {
        auto close = name.find(']');
        if (close == std::string_view::npos) return fail("unclosed IPv6 literal");
        std::string_view after = name.substr(close + 1);
        if (!after.empty() && after.front() != ':') return fail("bad port");
        // The brackets stay: [::1]:8080 becomes [::1], the form is_loopback_host compares with.
        name = name.substr(0, close + 1);
    } else if (auto colon = name.rfind(':'); colon != std::string_view::npos) {
        std::string_view port = name.substr(colon + 1);
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return fail("bad port");
        name = name.substr(0, colon);
    }
    if (name.empty()) return fail("no host");
    if (scheme == "https") return CatalogueAddress{scheme, host};
    if (scheme == "http") {
        if (is_loopback_host(name)) return CatalogueAddress{scheme, host};
        return fail("plain http is allowed only to a loopback host");
    }
    return fail("the scheme must be https");
}

}  // namespace orvel::proxy
