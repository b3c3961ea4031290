// Where a navigation of the window may go. The window never leaves its page: other sites open in the
// user's browser, and an address of the page's own server that is not the page becomes a download.
#pragma once

#include <string_view>

namespace orvel::desktop {

enum class NavigationChoice {
    Stay,           // the page itself (any query or fragment): load it in the window
    OpenInBrowser,  // another origin, or a mail, phone or message address: the desktop's default handler
    Download,       // the page's own server, another path: a file, never a page in the window
    Ignore,         // anything else (about:, javascript:, unknown schemes): nothing happens
};

// `page_origin` is "http://127.0.0.1:PORT"; `address` the navigation's target, absolute.
NavigationChoice choose_navigation(std::string_view page_origin, std::string_view address);

// Whether a main-frame answer of the page's own server, for an address that is not the page, is a
// file worth saving (a 2xx status). Error pages are dropped rather than shown or saved.
bool answer_is_a_file(unsigned status);

}  // namespace orvel::desktop
