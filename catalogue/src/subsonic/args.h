// The parameters of one Subsonic call: the query and, for a form POST, the body, decoded, in order,
// with repeated keys kept (songId=1&songId=2). Numbers are read strictly and clamped to each method's
// documented range, so a huge count never becomes a huge query.
#pragma once

#include "catalogue/src/subsonic/response.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvel::catalogue::subsonic {

class MethodArgs {
public:
    MethodArgs() = default;
    // Adds the pairs of a query string or an application/x-www-form-urlencoded body.
    void add_encoded(std::string_view encoded);

    std::optional<std::string> get(std::string_view key) const;
    std::vector<std::string> all(std::string_view key) const;
    bool has(std::string_view key) const { return get(key).has_value(); }

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

// A number argument: `fallback` when absent, clamped to [low, high]; a failure (10) when it is not an
// integer.
std::variant<std::int64_t, Failure> clamped_int(const MethodArgs& args, std::string_view key, std::int64_t fallback,
                                                std::int64_t low, std::int64_t high);
// A required text argument, or the missing-parameter failure naming it.
std::variant<std::string, Failure> required(const MethodArgs& args, std::string_view key);
// Decimal integer text, nothing for anything else (blanks, signs other than '-', trailing text).
std::optional<std::int64_t> parse_integer(std::string_view text);

}  // namespace orvel::catalogue::subsonic
