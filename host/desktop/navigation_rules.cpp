#include "host/desktop/navigation_rules.h"
#include "common/text/ascii.h"

#include <algorithm>
#include <string>

namespace orvel::desktop {
namespace {

std::string_view scheme_of(std::string_view address) {
    auto colon = address.find(':');
    return colon == std::string_view::npos ? std::string_view() : address.substr(0, colon);
}

// "scheme://authority" of an http(s) address, lower-cased, with the default port made explicit
// nowhere: the page origin always carries its port, other origins are compared as written.
std::string origin_of(std::string_view address) {
    auto start = address.find("://");
    if (start == std::string_view::npos) return {};
    auto end = address.find_first_of("/?#", start + 3);
    return lower(address.substr(0, end));
}

std::string_view path_of(std::string_view address) {
    auto start = address.find("://");
    auto slash = address.find_first_of("/?#", start + 3);
    if (slash == std::string_view::npos || address[slash] != '/') return "/";
    auto end = address.find_first_of("?#", slash);
    return address.substr(slash, end == std::string_view::npos ? std::string_view::npos : end - slash);
}

}  // namespace

NavigationChoice choose_navigation(std::string_view page_origin, std::string_view address) {
    std::string scheme = lower(scheme_of(address));
    if (scheme == "http" || scheme == "https") {
        if (origin_of(address) != lower(page_origin)) return NavigationChoice::OpenInBrowser;
        std::string_view path = path_of(address);
        return path == "/" || path == "/index.html" ? NavigationChoice::Stay : NavigationChoice::Download;
    }
    // Files the page builds itself ("download as file" of bytes it holds) arrive as blob: or data:.
    if (scheme == "blob" || scheme == "data") return NavigationChoice::Download;
    if (scheme == "mailto" || scheme == "tel" || scheme == "sms") return NavigationChoice::OpenInBrowser;
    return NavigationChoice::Ignore;
}

bool answer_is_a_file(unsigned status) { return status >= 200 && status < 300; }

}  // namespace orvel::desktop
