/*
 * Splices markup into an HTML page by scanning its text, without building a parse tree.
 * insert_into_head asks find_tag for the opening head tag, which tag_at recognises, and tag_end
 * gives the index just past it, where the new markup goes. When no head turns up, a new one is
 * written after the html tag, else after a leading doctype, else at the very start of the page.
 */
#include "host/shell/page_injection.h"

#include <cctype>

namespace orvel::shell {
namespace {

// The name must be passed in lower case, since only the page's letters are folded. The character
// after it has to end the name, so "head" does not match a header element.
bool tag_at(std::string_view html, std::size_t pos, std::string_view name) {
    if (pos + 1 + name.size() > html.size() || html[pos] != '<') return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(html[pos + 1 + i])) != name[i]) return false;
    std::size_t after = pos + 1 + name.size();
    return after == html.size() || html[after] == '>' || html[after] == '/' ||
           std::isspace(static_cast<unsigned char>(html[after]));
}

// The index just past the '>' that ends the tag opening at `pos` (quotes respected).
std::size_t tag_end(std::string_view html, std::size_t pos) {
    char quote = 0;
    for (std::size_t i = pos; i < html.size(); ++i) {
        char c = html[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return html.size();
}

// Finds the first <name ...> outside comments, stopping at <body (a head after the body is not one).
std::size_t find_tag(std::string_view html, std::string_view name) {
    for (std::size_t i = 0; i < html.size(); ++i) {
        if (html[i] != '<') continue;
        if (html.compare(i, 4, "<!--") == 0) {
            auto end = html.find("-->", i + 4);
            if (end == std::string_view::npos) return std::string_view::npos;
            // Stops on the comment's closing '>' so that the loop's own ++i resumes with the first
            // character after it.
            i = end + 2;
            continue;
        }
        if (tag_at(html, i, name)) return i;
        if (name == "head" && tag_at(html, i, "body")) return std::string_view::npos;
    }
    return std::string_view::npos;
}

}  // namespace

std::string insert_into_head(std::string_view html, std::string_view tags) {
    std::string out;
    out.reserve(html.size() + tags.size() + 16);
    if (auto head = find_tag(html, "head"); head != std::string_view::npos) {
        auto end = tag_end(html, head);
        out.append(html.substr(0, end)).append(tags).append(html.substr(end));
        return out;
    }
    std::size_t at = 0;
    if (auto root = find_tag(html, "html"); root != std::string_view::npos) {
        at = tag_end(html, root);
    } else if (html.size() >= 9) {
        std::string start(html.substr(0, 9));
        for (auto& c : start) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Browsers fall back to quirks mode when a tag comes before the doctype, so the new head
        // has to follow it.
        if (start == "<!doctype") at = tag_end(html, 0);
    }
    out.append(html.substr(0, at)).append("<head>").append(tags).append("</head>").append(html.substr(at));
    return out;
}

}  // namespace orvel::shell
