// Text made safe inside XML and the markup subset that desktop notifications read.
#pragma once

#include <string>
#include <string_view>

namespace orvel {

// Appends `text` with & < > " ' as entities. XML 1.0 cannot carry most control characters even as
// entities, so those (all but tab, line feed and carriage return) become spaces.
void append_markup_escaped(std::string& out, std::string_view text);

// The same as a string of its own.
std::string markup_escaped(std::string_view text);

}  // namespace orvel
