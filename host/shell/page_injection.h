// Puts the bridge scripts at the very start of a page's head, so they run before anything the page
// itself loads.
#pragma once

#include <string>
#include <string_view>

namespace orvel::shell {

// `tags` is inserted as the first children of <head>; a page without a head gets one.
std::string insert_into_head(std::string_view html, std::string_view tags);

}  // namespace orvel::shell
