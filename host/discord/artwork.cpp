/*
 * Picks the image reference for a presence activity: the artwork as given, the catalogue base
 * joined with a relative path, or the fallback key. presence_artwork sorts its input by form and
 * puts absolute addresses, or the base of a relative one, through is_public_https. That cuts the
 * host out of a lower-case copy, and is_public_host judges it by its spelling alone, without a
 * name lookup.
 */
#include "host/discord/artwork.h"
#include "common/text/ascii.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

namespace orvel::discord {
namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Four dotted decimal parts, or nothing.
bool parse_ipv4(std::string_view host, std::array<int, 4>& parts) {
    for (int i = 0; i < 4; ++i) {
        auto [end, ec] = std::from_chars(host.data(), host.data() + host.size(), parts[i]);
        // from_chars accepts a minus sign, so the lower bound is needed too; a number too large
        // for int arrives as an error code.
        if (ec != std::errc() || end == host.data() || parts[i] < 0 || parts[i] > 255) return false;
        host.remove_prefix(static_cast<std::size_t>(end - host.data()));
        if (i < 3) {
            if (host.empty() || host.front() != '.') return false;
            host.remove_prefix(1);
        }
    }
    return host.empty();
}

bool is_public_host(const std::string& host) {
    if (host.empty()) return false;
    if (host.front() == '[') {
        // IPv6: loopback, unspecified, unique-local (fc00::/7) and link-local (fe80::/10) are not public.
        std::string inner = host.substr(1, host.find(']') - 1);
        // The prefixes are in lower case, as is_public_https has already lowered the host.
        // IPv4-mapped addresses are refused whatever IPv4 address they carry.
        return !(inner == "::1" || inner == "::" || inner.rfind("fc", 0) == 0 || inner.rfind("fd", 0) == 0 ||
                 inner.rfind("fe8", 0) == 0 || inner.rfind("fe9", 0) == 0 || inner.rfind("fea", 0) == 0 ||
                 inner.rfind("feb", 0) == 0 || inner.rfind("::ffff:", 0) == 0);
    }
    std::array<int, 4> ip{};
    if (parse_ipv4(host, ip)) {
        return !(ip[0] == 0 || ip[0] == 10 || ip[0] == 127 || (ip[0] == 100 && ip[1] >= 64 && ip[1] < 128) ||
                 (ip[0] == 169 && ip[1] == 254) || (ip[0] == 172 && ip[1] >= 16 && ip[1] < 32) ||
                 (ip[0] == 192 && ip[1] == 168) || ip[0] >= 224);
    }
    if (host.find('.') == std::string::npos) return false;  // "localhost", "nas": a local name
    // The leading dots make a whole label match: "nas.lan" is refused, "cdn.atlan" is not.
    for (std::string_view local : {".localhost", ".local", ".lan", ".home", ".internal", ".home.arpa"})
        if (ends_with(host, local)) return false;
    return true;
}

}  // namespace

bool is_public_https(std::string_view address) {
    std::string text = lower(address);
    constexpr std::string_view scheme = "https://";
    if (text.rfind(scheme, 0) != 0) return false;
    std::string authority = text.substr(scheme.size(), text.find_first_of("/?#", scheme.size()) - scheme.size());
    if (authority.find('@') != std::string::npos) return false;
    std::string host = authority;
    if (host.front() != '[') {
        host = host.substr(0, host.find(':'));
    } else if (auto close = host.find(']'); close != std::string::npos) {
        // The brackets stay on, since is_public_host recognises IPv6 by the opening one.
        host = host.substr(0, close + 1);
    }
    return is_public_host(host);
}

std::string presence_artwork(std::string_view artwork, std::string_view catalogue_base, std::string_view image_key) {
    if (artwork.empty()) return std::string(image_key);              // no artwork: the application's own image
    // Must come before the single-slash test, which would otherwise append such an address to the
    // base as a path.
    if (artwork.rfind("//", 0) == 0) return std::string(image_key);  // an address without its scheme
    if (artwork.front() == '/') {
        std::string base(catalogue_base);
        while (!base.empty() && base.back() == '/') base.pop_back();
        if (is_public_https(base)) return base + std::string(artwork);
        return std::string(image_key);
    }
    // Without a scheme it is already an image key of the Discord application.
    if (artwork.find(':') == std::string_view::npos) return std::string(artwork);
    if (is_public_https(artwork)) return std::string(artwork);
    return std::string(image_key);
}

}  // namespace orvel::discord
