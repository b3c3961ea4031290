/*
 * Decodes form-encoded parameters into an ordered list of pairs and reads typed values from it.
 * add_encoded appends, so several sources can be combined, and get() prefers whichever was added
 * first. clamped_int and required build on get() and return either a value or a Failure for the
 * caller to pass on.
 */
#include "catalogue/src/subsonic/args.h"

#include "common/http/message.h"

#include <algorithm>
#include <charconv>

namespace orvel::catalogue::subsonic {

void MethodArgs::add_encoded(std::string_view encoded) {
    while (!encoded.empty()) {
        auto end = encoded.find('&');
        auto pair = encoded.substr(0, end);
        encoded = end == std::string_view::npos ? std::string_view() : encoded.substr(end + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        // Splitting comes before decoding, so an encoded & or = stays inside its value:
        // "a=1&&b=x%3Dy&c" gives a as "1", b as "x=y" and c as an empty string.
        auto key = http::percent_decode(pair.substr(0, eq), true);
        auto value = eq == std::string_view::npos ? std::string() : http::percent_decode(pair.substr(eq + 1), true);
        pairs_.emplace_back(std::move(key), std::move(value));
    }
}

std::optional<std::string> MethodArgs::get(std::string_view key) const {
    // The first of repeated keys wins: songId=1&songId=2 gives "1" here and both from all().
    for (const auto& [k, v] : pairs_)
        if (k == key) return v;
    return std::nullopt;
}

std::vector<std::string> MethodArgs::all(std::string_view key) const {
    std::vector<std::string> values;
    for (const auto& [k, v] : pairs_)
        if (k == key) values.push_back(v);
    return values;
}

std::optional<std::int64_t> parse_integer(std::string_view text) {
    // The largest 64-bit value has 19 digits; a minus sign counts towards the limit too.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first odd character, so "12x" is caught by the end check; 19
    // digits that overflow are caught by ec.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::variant<std::int64_t, Failure> clamped_int(const MethodArgs& args, std::string_view key, std::int64_t fallback,
                                                std::int64_t low, std::int64_t high) {
    auto text = args.get(key);
    // An empty value counts as absent, and the fallback is clamped as well. low must not exceed
    // high.
    if (!text || text->empty()) return std::clamp(fallback, low, high);
    auto value = parse_integer(*text);
    if (!value) {
        // A number too long to hold is still a number: it takes the nearest end of the range.
        auto digits = std::string_view(*text);
        bool negative = digits.starts_with('-');
        if (negative) digits.remove_prefix(1);
        bool all_digits =
            !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        // For a range of 0 to 500, twenty nines give 500, the same with a minus give 0, and "12x"
        // or a lone "-" fails.
        if (all_digits) return negative ? low : high;
        return Failure{kMissingParameter, "Parameter " + std::string(key) + " must be an integer"};
    }
    return std::clamp(*value, low, high);
}

std::variant<std::string, Failure> required(const MethodArgs& args, std::string_view key) {
    auto value = args.get(key);
    // A key sent with an empty value is treated as missing.
    if (!value || value->empty())
        return Failure{kMissingParameter, "Required parameter is missing: " + std::string(key)};
    return *value;
}

}  // namespace orvel::catalogue::subsonic
