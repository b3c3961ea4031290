// Discord refuses a whole activity when one of its texts is too short or too long, so every text the
// host sends is first made to fit, counted in characters (Unicode code points) rather than bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::discord {

inline constexpr std::size_t activity_text_min = 2;    // details, state
inline constexpr std::size_t activity_text_max = 128;  // details, state, large image text
inline constexpr std::size_t button_label_max = 32;

// The number of code points in UTF-8 `text`: the bytes that start one.
std::size_t code_point_count(std::string_view text);

// `text` cut to at most `max_chars` code points, its last one an ellipsis when anything was cut, never
// splitting a code point; then padded to `min_chars` with blank characters.
std::string fit_text(std::string_view text, std::size_t min_chars, std::size_t max_chars);

}  // namespace orvel::discord
