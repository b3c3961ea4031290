// The opaque cursor of a paged list: which list it continues (its order and filters), the key of the
// last row shown and when it was handed out, as URL-safe base64 of a small JSON record. A cursor is
// refused when it does not parse, when it belongs to another list, or once it is a day old (a client
// that kept one that long starts again from the first page instead of reading a list it no longer
// shows).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::catalogue {

inline constexpr std::int64_t kCursorLifetimeSeconds = 24 * 60 * 60;

std::string encode_list_cursor(std::string_view list, const nlohmann::json& key, std::int64_t now);

struct DecodedCursor {
    std::optional<nlohmann::json> key;  // set when the cursor is good
    std::string problem;                // why it was refused, for the 400 answer
};

// The key of a cursor made for `list`.
DecodedCursor decode_list_cursor(std::string_view cursor, std::string_view list, std::int64_t now);

}  // namespace orvel::catalogue
