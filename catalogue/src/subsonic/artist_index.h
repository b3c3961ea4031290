// The A to Z index of artists: names sorted without a leading article, grouped by first letter
// (anything but A to Z under "#").
#pragma once

#include <string>
#include <string_view>

namespace orvel::catalogue::subsonic {

inline constexpr const char* kIgnoredArticles = "The An A";

// The name without a leading "The ", "An " or "A " (any case).
std::string sort_name(std::string_view name);
// "A" to "Z", or "#".
std::string index_letter(std::string_view sort_name);

}  // namespace orvel::catalogue::subsonic
