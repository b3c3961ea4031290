#include "host/discord/text_limits.h"

namespace orvel::discord {
namespace {

constexpr std::string_view ellipsis = "\u2026";
// U+2800, the blank Braille pattern: it shows as empty space, and unlike a space or a zero-width
// character it is not whitespace, so Discord's trimming does not remove it and undo the padding.
constexpr std::string_view blank = "\u2800";

bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U; }

// The byte offset where code point number `index` starts (the text's size when it has fewer).
std::size_t offset_of_code_point(std::string_view text, std::size_t index) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(text[i])) continue;
        if (seen == index) return i;
        ++seen;
    }
    return text.size();
}

}  // namespace

std::size_t code_point_count(std::string_view text) {
    std::size_t count = 0;
    for (char byte : text)
        if (!is_continuation(byte)) ++count;
    return count;
}

std::string fit_text(std::string_view text, std::size_t min_chars, std::size_t max_chars) {
    std::string fitted;
    std::size_t count = code_point_count(text);
    if (count > max_chars && max_chars > 0) {
        fitted = std::string(text.substr(0, offset_of_code_point(text, max_chars - 1))) + std::string(ellipsis);
        count = max_chars;
    } else {
        fitted = std::string(text);
    }
    for (; count < min_chars; ++count) fitted += blank;
    return fitted;
}

}  // namespace orvel::discord
