/*
 * Checks the choice made for each address the window is asked to open: stay, download, hand over
 * to the browser, or ignore. The page's own origin is the reference, and a second rule decides by
 * status whether an answer is worth saving.
 */
#include "host/desktop/navigation_rules.h"

#include <gtest/gtest.h>

using namespace orvel::desktop;

TEST(NavigationRules, TheWindowNeverLeavesItsPage) {
    const char* page = "http://127.0.0.1:43117";
    // Scheme, host and port must all match: port 431170 begins with the page's whole address as
    // text but is another origin. Within the origin, "/" and "/index.html" stay, whatever query or
    // fragment follows, while other paths such as "/index.htm" are downloads.
    struct Case {
        const char* address;
        NavigationChoice expected;
    } cases[] = {
        {"http://127.0.0.1:43117/", NavigationChoice::Stay},
        {"http://127.0.0.1:43117", NavigationChoice::Stay},
        {"http://127.0.0.1:43117/#artist/Kestrel", NavigationChoice::Stay},
        {"http://127.0.0.1:43117/index.html?x=1", NavigationChoice::Stay},
        {"HTTP://127.0.0.1:43117/", NavigationChoice::Stay},
        {"http://127.0.0.1:43117/api/download?id=1&format=flac", NavigationChoice::Download},
        {"http://127.0.0.1:43117/downloads/orvel.apk", NavigationChoice::Download},
        {"http://127.0.0.1:43117/index.htm", NavigationChoice::Download},
        {"blob:http://127.0.0.1:43117/5f0c", NavigationChoice::Download},
        {"data:audio/flac;base64,AAAA", NavigationChoice::Download},
        {"http://127.0.0.1:43118/", NavigationChoice::OpenInBrowser},  // another port is another origin
        {"http://localhost:43117/", NavigationChoice::OpenInBrowser},
        {"https://127.0.0.1:43117/", NavigationChoice::OpenInBrowser},
        {"http://127.0.0.1:431170/", NavigationChoice::OpenInBrowser},
        {"https://ko-fi.com/orvel", NavigationChoice::OpenInBrowser},
        {"mailto:hello@orvel.app", NavigationChoice::OpenInBrowser},
        {"sms:?body=hi", NavigationChoice::OpenInBrowser},
        {"javascript:alert(1)", NavigationChoice::Ignore},
        {"about:blank", NavigationChoice::Ignore},
        {"file:///etc/passwd", NavigationChoice::Ignore},
        {"orvel", NavigationChoice::Ignore},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_navigation(page, c.address), c.expected) << c.address;
}

TEST(NavigationRules, OnlySuccessfulAnswersAreSaved) {
    for (unsigned status : {200u, 206u}) EXPECT_TRUE(answer_is_a_file(status)) << status;
    // A 304 carries no body, so there is nothing to save even though it is not an error.
    for (unsigned status : {0u, 304u, 404u, 405u, 500u, 502u}) EXPECT_FALSE(answer_is_a_file(status)) << status;
}
