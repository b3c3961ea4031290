/*
 * Writes a place in a paged list as URL-safe text and reads it back. The record holds a format
 * version, the list's name, the row key and the time of issue; decoding checks size, base64, JSON
 * shape, list and age in that order, and fills either the key or the problem. Of the key it checks
 * only that it is an array, so its elements are for the caller to check.
 */
#include "catalogue/src/api/list_cursor.h"

#include <sodium.h>

#include <vector>

namespace orvel::catalogue {
namespace {

constexpr int kCursorVersion = 1;
// Far longer than any key of ours; a longer text is refused before it is decoded.
constexpr std::size_t kLongestCursor = 2048;

}  // namespace

std::string encode_list_cursor(std::string_view list, const nlohmann::json& key, std::int64_t now) {
    auto text = nlohmann::json{{"v", kCursorVersion}, {"l", list}, {"k", key}, {"t", now}}.dump();
    // The length from libsodium includes the closing zero byte, which is cut off again below.
    std::string encoded(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    encoded.resize(encoded.find('\0'));
    return encoded;
}

DecodedCursor decode_list_cursor(std::string_view cursor, std::string_view list, std::int64_t now) {
    DecodedCursor malformed{std::nullopt, "The cursor is not one this list handed out"};
    if (cursor.empty() || cursor.size() > kLongestCursor) return malformed;
    // Decoded base64 is never longer than its text, so this is room enough.
    std::vector<unsigned char> bytes(cursor.size());
    std::size_t length = 0;
    if (sodium_base642bin(bytes.data(), bytes.size(), cursor.data(), cursor.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return malformed;
    auto record =
        nlohmann::json::parse(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), nullptr, false);
    if (record.is_discarded() || !record.is_object()) return malformed;
    auto version = record.find("v"), owner = record.find("l"), key = record.find("k"), issued = record.find("t");
    if (version == record.end() || *version != kCursorVersion || owner == record.end() || !owner->is_string() ||
        key == record.end() || !key->is_array() || issued == record.end() || !issued->is_number_integer())
        return malformed;
    if (owner->get<std::string>() != list)
        return {std::nullopt,
                "The cursor belongs to another list (another order or filter); start from the first page"};
    auto age = now - issued->get<std::int64_t>();
    // An age of 86400 seconds passes and 86401 does not. A cursor dated up to 300 seconds ahead of
    // `now` is accepted too.
    if (age > kCursorLifetimeSeconds || age < -300)
        return {std::nullopt, "The cursor has expired; start again from the first page"};
    return {*key, {}};
}

}  // namespace orvel::catalogue
