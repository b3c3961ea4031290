// The reading direction of a text, from the scripts its letters are written in.
#pragma once

#include <string_view>

namespace orvel {

// True when most of the text's letters belong to right-to-left scripts (Hebrew, Arabic, Syriac,
// Thaana, N'Ko, Samaritan, Mandaic, Adlam, Hanifi Rohingya, Mende Kikakui, the old scripts of the
// Near East and their presentation forms). Bracketed tags such as "[00:12.50]" or "[ar:Name]" and
// word stamps such as "<00:12.50>" are left out, as are digits, marks and punctuation, which have no direction
// of their own. Bytes that are not UTF-8 count for nothing.
bool runs_right_to_left(std::string_view utf8);

}  // namespace orvel
