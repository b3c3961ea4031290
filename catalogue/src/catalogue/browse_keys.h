// The keys the library's lists are ordered by: names folded so that case and accents do not split
// what a reader sees as one letter ("Émile" beside "Emile", "the Cure" beside "The Cure"), and the
// letter of the A to Z index a name is filed under.
#pragma once

#include <string>
#include <string_view>

namespace orvel::catalogue {

// The ordering key of a name, or of its sort name when the tags give one ("Beatles, The"). Latin
// letters lose case and accents (ß becomes "ss"), Greek and Cyrillic lose case, leading punctuation is
// passed over, and a name without a sort name drops a leading "The ". Names filed under "#" (digits,
// symbols, other scripts) get a "#" in front, so that they come before A.
std::string sort_key_of(std::string_view name, std::string_view sort_name = {});

// The index letter of a key made by sort_key_of: "A" to "Z", an upper-case Greek or Cyrillic letter,
// or "#".
std::string index_letter_of(std::string_view sort_key);

// The smallest key filed under `letter` (as index_letter_of answers it), for a list that starts there.
std::string first_key_of_letter(std::string_view letter);

}  // namespace orvel::catalogue
