#include "common/text/direction.h"

#include <cstdint>
#include <optional>

namespace orvel {
namespace {

// The next code point of `text` from `at`, which moves past it; none for a malformed sequence
// (then `at` moves one byte on).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return std::nullopt;
    }
    char32_t point = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto continuation = static_cast<unsigned char>(text[at + i]);
        if ((continuation >> 6) != 0x2) {
            ++at;
            return std::nullopt;
        }
        point = (point << 6) | (continuation & 0x3F);
    }
    at += length;
    return point;
}

// The blocks whose letters run right to left, by Unicode's default direction of each range.
bool right_to_left_letter(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF)        // Hebrew, Arabic, Syriac, Thaana, N'Ko, Samaritan, Mandaic
           || (c >= 0xFB1D && c <= 0xFDFF)     // Hebrew and Arabic presentation forms A
           || (c >= 0xFE70 && c <= 0xFEFF)     // Arabic presentation forms B
           || (c >= 0x10800 && c <= 0x10FFF)   // Phoenician, Kharoshthi, Avestan, Hanifi Rohingya, Sogdian...
           || (c >= 0x1E800 && c <= 0x1EFFF);  // Mende Kikakui, Adlam, Arabic mathematical letters
}

bool neutral(char32_t c) {
    return c < 0x41 || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0xBF) || c == 0xD7 || c == 0xF7 ||
           (c >= 0x0300 && c <= 0x036F)     // combining marks
           || (c >= 0x2000 && c <= 0x2BFF)  // punctuation, symbols, arrows, shapes
           || (c >= 0x2E00 && c <= 0x2E7F) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xE000 && c <= 0xF8FF) ||
           (c >= 0xFE00 && c <= 0xFE6F) || (c >= 0xFF00 && c <= 0xFF20) || (c >= 0x1F000 && c <= 0x1FAFF);
}

}  // namespace

bool runs_right_to_left(std::string_view utf8) {
    std::int64_t right_to_left = 0;
    std::int64_t left_to_right = 0;
    char closing = 0;  // inside a "[...]" tag or a "<...>" stamp: the character that ends it
    for (std::size_t at = 0; at < utf8.size();) {
        char byte = utf8[at];
        if (closing) {
            ++at;
            if (byte == closing || byte == '\n') closing = 0;
            continue;
        }
        bool stamp = byte == '<' && at + 1 < utf8.size() && utf8[at + 1] >= '0' && utf8[at + 1] <= '9';
        if (byte == '[' || stamp) {
            closing = byte == '[' ? ']' : '>';
            ++at;
            continue;
        }
        auto point = next_code_point(utf8, at);
        if (!point || neutral(*point)) continue;
        if (right_to_left_letter(*point))
            ++right_to_left;
        else
            ++left_to_right;
    }
    return right_to_left > left_to_right;
}

}  // namespace orvel
