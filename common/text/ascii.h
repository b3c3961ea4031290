// Letter case and surrounding white space of ASCII text (protocol tokens, field values, file extensions,
// user names); bytes outside ASCII pass unchanged, whatever the process's locale.
#pragma once

#include <string>
#include <string_view>

namespace orvel {

// `text` with A-Z turned into a-z.
std::string lower(std::string_view text);

// `text` without the spaces, tabs, carriage returns, line feeds, vertical tabs and form feeds around it.
std::string_view trim(std::string_view text);
// The same as a string of its own, for a result that outlives `text`.
std::string trimmed(std::string_view text);

// Whether `a` and `b` are the same but for the case of their ASCII letters.
bool iequals(std::string_view a, std::string_view b);

}  // namespace orvel
