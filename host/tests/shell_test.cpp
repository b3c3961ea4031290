// Routing order of the shell: origin check, WebSocket refusal, own paths, page route, middleware.
#include "host/shell/shell.h"
#include "host/shell/page_injection.h"
#include "host/tests/test_trees.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Taken from the shell's own function instead of being spelled out, so the expected bodies below
// follow a change to the tags.
const std::string kTags = shell::bridge_script_tags();

// The upstream answers by path: an HTML page, a 404, JSON, or echoes.
void catalogue_pages(http::Request& req, http::ResponseWriter& out) {
    // Paths are compared whole, trailing slash included. A path that matches none of the three
    // gets 200 with "{}", so a request that gets here unexpectedly shows up as that body and not
    // as an error.
    if (req.path == "/api/page/")
        return http::respond(out, 200, "text/html", "<html><head></head><body>remote</body></html>");
    if (req.path == "/api/missing/") return http::respond(out, 404, "text/plain", "nope");
    if (req.path == "/api/data/") return http::respond(out, 200, "application/json", "{\"a\":1}");
    http::respond_json(out, 200, "{}");
}

struct ShellRouting : ::testing::Test {
    // Declared before the host, whose initializer needs the port. Members are destroyed in reverse
    // order, so the host is gone before its upstream. Each test gets a new fixture, and with it an
    // empty request record.
    RecordingUpstream upstream{catalogue_pages};
    std::unique_ptr<host::HostServer> host = start_host(upstream.port());
};

}  // namespace

TEST_F(ShellRouting, PageRouteInsertsBridgeScriptsFirstInHead) {
    for (const char* target : {"/", "/index.html"}) {
        auto r = host_request(host->port(), "GET", target);
        ASSERT_TRUE(r) << target;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->headers.get("Content-Type"), "text/html; charset=utf-8");
        // The page is the tree's public/index.html, with the tags between its head tag and its
        // title.
        EXPECT_EQ(r->body, "<!doctype html><html><head>" + kTags + "<title>t</title></head><body>page</body></html>")
            << target;
        // The body sent differs from the stored page, so a validator made for the stored bytes
        // would not describe it.
        EXPECT_FALSE(r->headers.has("ETag"));
    }
}

TEST_F(ShellRouting, PageRouteRewritesOnly404AndHtml) {
    // The upstream would answer /nowhere/ with 200 and "{}", so the default page expected there
    // shows that the 404 does not come from it. For /api/missing/ the upstream does send the 404,
    // and its text "nope" must not reach the client. Both end as status 200.
    struct Case {
        const char* target;
        int status;
        std::string body;
    } cases[] = {
        {"/nowhere/", 200, shell::default_page()},  // a held 404 becomes the default page
        {"/api/missing/", 200, shell::default_page()},
        {"/api/page/", 200, "<html><head>" + kTags + "</head><body>remote</body></html>"},
        {"/api/data/", 200, "{\"a\":1}"},  // neither 404 nor HTML: passes unchanged
        {"/icons/play.svg/", 500,
         "a file has been requested with a trailing slash, please remove the trailing slash from your request"},
    };
    for (const auto& c : cases) {
        auto r = host_request(host->port(), "GET", c.target);
        ASSERT_TRUE(r) << c.target;
        EXPECT_EQ(r->status, c.status) << c.target;
        EXPECT_EQ(r->body, c.body) << c.target;
    }
}

TEST_F(ShellRouting, WebSocketUpgradeIsRefusedBeforeAnything) {
    // One target the upstream could answer, one page and one of the shell's own scripts: the
    // refusal must not depend on the route.
    for (const char* target : {"/api/socket", "/", "/_orvel/runtime.js"}) {
        auto r = host_request(host->port(), "GET", target, "Connection: Upgrade\r\nUpgrade: websocket\r\n");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 501) << target;
    }
    // The upstream records a request before it answers, so an empty list means that nothing was
    // forwarded.
    EXPECT_TRUE(upstream.requests().empty());
}

TEST_F(ShellRouting, OnlyOwnOriginIsServed) {
    std::string port = std::to_string(host->port());
    // The port must match as a whole: with port 40000 the last case sends 140000, which a
    // comparison of endings would accept. A name without a port is refused too.
    struct Case {
        std::string host_field;
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, 200}, {"localhost:" + port, 200},  {"evil.example:" + port, 403},  // a rebound name
        {"127.0.0.1", 403},         {"127.0.0.1:1" + port, 403},
    };
    for (const auto& c : cases) {
        // Written out by hand because host_request would add a correct Host field of its own.
        auto r = raw_request(host->port(), "GET /themes.json HTTP/1.1\r\nHost: " + c.host_field + "\r\n\r\n");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << c.host_field;
    }
    // HTTP/1.0 allows a request without Host, while HTTP/1.1 calls for 400, so the 403 here comes
    // from the origin check.
    auto no_host = raw_request(host->port(), "GET /themes.json HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(no_host);
    EXPECT_EQ(no_host->status, 403);
}

TEST_F(ShellRouting, BridgeScriptsAreServedAsScripts) {
    auto ipc = host_request(host->port(), "GET", "/_orvel/ipc.js");
    auto runtime = host_request(host->port(), "GET", "/_orvel/runtime.js");
    ASSERT_TRUE(ipc && runtime);
    EXPECT_EQ(ipc->headers.get("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_NE(ipc->body.find("__orvelIpc"), std::string::npos);
    EXPECT_EQ(runtime->status, 200);
    // Browsers set this field themselves. The same path answered 200 above without it, so the
    // field alone causes the refusal.
    auto cross = host_request(host->port(), "GET", "/_orvel/runtime.js", "Sec-Fetch-Site: cross-site\r\n");
    ASSERT_TRUE(cross);
    EXPECT_EQ(cross->status, 403);
}

TEST(PageInjection, PlacesTagsAtTheStartOfHead) {
    // The head tag is matched in either letter case, and a ">" inside a quoted attribute does not
    // end it. A head in a comment and the longer name "header" do not count. Without a head one is
    // made: after the html tag, else after the doctype, else at the very start.
    struct Case {
        const char* html;
        const char* expected;
    } cases[] = {
        {"<html><head><title>x</title></head></html>", "<html><head>T<title>x</title></head></html>"},
        {"<!DOCTYPE html><HTML lang=en><HEAD data-x=\"a>b\"><meta></HEAD>",
         "<!DOCTYPE html><HTML lang=en><HEAD data-x=\"a>b\">T<meta></HEAD>"},
        {"<!-- <head> --><html><head></head>", "<!-- <head> --><html><head>T</head>"},
        {"<html><header></header><head></head>", "<html><header></header><head>T</head>"},
        {"<html><body>x</body></html>", "<html><head>T</head><body>x</body></html>"},
        {"<!doctype html><p>bare", "<!doctype html><head>T</head><p>bare"},
        {"just text", "<head>T</head>just text"},
    };
    for (const auto& c : cases) EXPECT_EQ(shell::insert_into_head(c.html, "T"), c.expected) << c.html;
}
