/*
 * Turns image ids into addresses and addresses back into ids. An id is a row of hex groups joined
 * by hyphens. image_host_address makes each group a path segment and adds a square size name, and
 * relayed_image_address escapes that address into the relay's query. from_address undoes both
 * layers and also accepts a bare id.
 */
#include "catalogue/src/catalogue/image_address.h"

#include "common/http/message.h"

#include <sodium.h>

#include <cctype>
#include <vector>

namespace orvel::catalogue {
namespace {

constexpr std::string_view kRelayPrefix = "/api/proxy-image?url=";

bool is_hex_group(std::string_view s) {
    if (s.empty() || s.size() > 32) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Empty parts are kept, so "a--b" yields an empty middle group, which is_hex_group then rejects.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        auto at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

// "<digits>x<digits>.<jpg|webp|png>"
bool is_size_name(std::string_view s) {
    auto x = s.find('x');
    auto dot = s.rfind('.');
    // In "640x640.jpg" the x is at 3 and the dot at 7. The last test requires a digit between
    // them, so "640x.jpg" fails.
    if (x == std::string_view::npos || dot == std::string_view::npos || x == 0 || dot <= x + 1) return false;
    for (std::size_t i = 0; i < dot; ++i)
        if (i != x && !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    auto ext = s.substr(dot + 1);
    return ext == "jpg" || ext == "webp" || ext == "png";
}

std::optional<std::string> from_address(std::string_view base, std::string_view address, int depth) {
    // Each relay layer adds one to the depth: three nested layers are unwrapped, and a fourth
    // gives nothing.
    if (depth > 3) return std::nullopt;
    if (address.starts_with(kRelayPrefix)) {
        auto inner = address.substr(kRelayPrefix.size());
        // A raw '&' would start another query parameter, so the rest could not be one address.
        if (inner.find('&') != std::string_view::npos) return std::nullopt;
        return from_address(base, http::percent_decode(inner, true), depth + 1);
    }
    if (is_image_id(address)) return std::string(address);
    std::string prefix = std::string(base) + "/images/";
    // With an empty base the prefix would be just "/images/", matching addresses that name no
    // host.
    if (base.empty() || !address.starts_with(prefix)) return std::nullopt;
    auto parts = split(address.substr(prefix.size()), '/');
    if (parts.size() < 2 || !is_size_name(parts.back())) return std::nullopt;
    std::string id;
    // The last part is the size name and stays out of the id: "ab12/cd/640x640.jpg" gives
    // "ab12-cd".
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (!is_hex_group(parts[i])) return std::nullopt;
        if (i) id += '-';
        id += parts[i];
    }
    return id;
}

}  // namespace

bool is_image_id(std::string_view id) {
    if (id.empty() || id.size() > 128) return false;
    for (auto group : split(id, '-'))
        if (!is_hex_group(group)) return false;
    return true;
}

std::string new_image_id() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 16; ++i) {
        // Sixteen bytes make 32 hex digits, grouped 8-4-4-4-12, a form is_image_id accepts.
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += digits[bytes[i] >> 4];
        id += digits[bytes[i] & 15];
    }
    return id;
}

std::string image_host_address(std::string_view image_base, std::string_view image_id, int size) {
    if (image_id.empty()) return {};
    std::string path(image_id);
    for (char& c : path)
        if (c == '-') c = '/';
    auto dim = std::to_string(size);
    return std::string(image_base) + "/images/" + path + "/" + dim + "x" + dim + ".jpg";
}

std::string relayed_image_address(std::string_view image_base, std::string_view image_id, int size) {
    if (image_id.empty()) return {};
    // Escaping keeps the whole address a single query value, which from_address decodes again.
    return std::string(kRelayPrefix) + http::query_escape(image_host_address(image_base, image_id, size));
}

std::optional<std::string> image_id_from_address(std::string_view image_base, std::string_view address) {
    return from_address(image_base, address, 0);
}

}  // namespace orvel::catalogue
