#include "catalogue/src/import/disc_folder.h"

#include "common/text/ascii.h"

namespace orvel::catalogue {

std::optional<DiscFolder> disc_folder_of(std::string_view name) {
    // ASCII lower case keeps every byte where it was, so positions in `lowered` hold in `text`.
    std::string text(trim(name));
    auto lowered = lower(text);
    std::size_t at = 0;
    for (std::string_view word : {"disc", "disk", "cd"}) {
        if (lowered.starts_with(word)) {
            at = word.size();
            break;
        }
    }
    if (at == 0) return std::nullopt;
    while (at < lowered.size() &&
           (lowered[at] == ' ' || lowered[at] == '_' || lowered[at] == '-' || lowered[at] == '.'))
        ++at;
    DiscFolder disc;
    std::size_t digits = 0;
    for (; at < lowered.size() && digits < 3 && lowered[at] >= '0' && lowered[at] <= '9'; ++at, ++digits)
        disc.number = disc.number * 10 + (lowered[at] - '0');
    if (digits == 0 || disc.number == 0) return std::nullopt;
    // "CD10" is disc ten, but "CD1999" or "Discography" are not disc folders.
    if (at < lowered.size() &&
        ((lowered[at] >= '0' && lowered[at] <= '9') || (lowered[at] >= 'a' && lowered[at] <= 'z')))
        return std::nullopt;
    auto rest = text.substr(at);
    auto first = rest.find_first_not_of(" -:_.([");
    auto last = rest.find_last_not_of(" )]");
    if (first != std::string::npos && last != std::string::npos && last >= first)
        disc.subtitle = rest.substr(first, last - first + 1);
    return disc;
}

}  // namespace orvel::catalogue
