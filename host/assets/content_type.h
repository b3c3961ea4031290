// Content types of served files: a fixed table by extension, and sniffing of the first 512 bytes for
// anything else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::assets {

// The type for a file name's extension, when the table has it.
std::optional<std::string> content_type_by_extension(std::string_view name);

// The type recognised from the leading bytes (at most 512 are looked at); nullopt when nothing matches.
std::optional<std::string> sniff_content_type(std::string_view bytes);

}  // namespace orvel::assets
