/*
 * Works out where an artist's name files in the index: one function gives its sort form, the other
 * reads that form's first byte.
 */
#include "catalogue/src/subsonic/artist_index.h"

#include "common/http/message.h"

namespace orvel::catalogue::subsonic {

std::string sort_name(std::string_view name) {
    // The space in each article keeps Anthrax whole, though it begins with An.
    for (std::string_view article : {"The ", "An ", "A "}) {
        // A name that is only the article keeps it.
        if (name.size() > article.size() && http::iequals(name.substr(0, article.size()), article))
            return std::string(name.substr(article.size()));
    }
    return std::string(name);
}

std::string index_letter(std::string_view sort_name) {
    if (sort_name.empty()) return "#";
    char c = sort_name.front();
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return std::string(1, c);
    return "#";
}

}  // namespace orvel::catalogue::subsonic
