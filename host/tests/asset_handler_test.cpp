// The asset tree as the page sees it through the host: statuses, texts, types, ranges, validators.
#include "host/assets/asset_handler.h"
#include "host/tests/test_trees.h"

#include <gtest/gtest.h>

using namespace orvel;
using namespace orvel::testing;

namespace {

// Members are built in order of declaration: the upstream must exist before start_host is given
// its port, and the host is destroyed before the upstream. Each test gets a new pair.
struct AssetsThroughHost : ::testing::Test {
    RecordingUpstream upstream;
    std::unique_ptr<host::HostServer> host = start_host(upstream.port());
    std::optional<RawResponse> get(const std::string& target, const std::string& fields = "") {
        return host_request(host->port(), "GET", target, fields);
    }
};

}  // namespace

// Bodies are compared as well as statuses, so the 500 cases tell a directory asked for without a
// slash from a file asked for with one. "/scripts/../styles/./style.css" cleans to
// "/styles/style.css", while "/../../README" cleans to "/README", which is expected to be missing.
TEST_F(AssetsThroughHost, StatusesAndTexts) {
    struct Case {
        const char* method;
        const char* target;
        int status;
        std::string body;
    } cases[] = {
        {"GET", "/scripts/app.js", 200, "export const x = 1;\n"},
        {"GET", "/scripts/../styles/./style.css", 200, "body{}"},
        {"GET", "/../../README", 404, ""},  // cleaning never climbs above the root
        {"GET", "/missing.js", 404, ""},
        {"GET", "/prefetched?id=abc", 404, ""},  // only whole segments of the offline and hint paths are forwarded
        {"GET", "/offline-songsx", 404, ""},
        {"POST", "/offlinex/remove", 405, ""},
        {"POST", "/artists/follow/extra", 405, ""},  // only the follow paths themselves are forwarded
        {"PUT", "/themes.json", 405, ""},
        {"GET", "/scripts", 500, std::string(assets::kDirectoryWithoutSlash)},
        {"GET", "/themes.json/", 500, std::string(assets::kFileWithSlash)},
        {"GET", "/scripts/app.js/", 500, std::string(assets::kFileWithSlash)},
        {"GET", "/scripts%2Fapp.js", 200, "export const x = 1;\n"},  // the decoded path is what is looked up
    };
    for (const auto& c : cases) {
        auto r = host_request(host->port(), c.method, c.target);
        // ASSERT stops at a request that got no answer, because r is dereferenced below; EXPECT
        // lets the remaining cases run after a mismatch.
        ASSERT_TRUE(r) << c.target;
        EXPECT_EQ(r->status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(r->body, c.body) << c.method << " " << c.target;
    }
    // Near misses of the forwarded paths, such as "/offlinex/remove", must be answered by the host
    // itself, so the recording upstream has to stay empty.
    EXPECT_TRUE(upstream.requests().empty());
}

// "/icon-noext" has no extension to go by, so its image/png has to come from looking at the
// content.
TEST_F(AssetsThroughHost, ContentTypesByExtensionAndSniffing) {
    struct Case {
        const char* target;
        const char* type;
    } cases[] = {
        {"/scripts/app.js", "text/javascript; charset=utf-8"},
        {"/themes.json", "application/json"},
        {"/icons/play.svg", "image/svg+xml"},
        {"/styles/style.css", "text/css; charset=utf-8"},
        {"/icon-noext", "image/png"},
        {"/fonts/inter.woff2", "font/woff2"},
        {"/notes.txt", "text/plain; charset=utf-8"},
        {"/blob.bin", "application/octet-stream"},
    };
    for (int round = 0; round < 2; ++round)  // the second round answers sniffed types from memory
        for (const auto& c : cases) {
            auto r = get(c.target);
            ASSERT_TRUE(r) << c.target;
            EXPECT_EQ(r->headers.get("Content-Type"), c.type) << c.target;
        }
}

TEST_F(AssetsThroughHost, RangesAndValidators) {
    // Both ends of a byte range are inclusive: 2-4 asks for three of the ten bytes, hence "234".
    auto partial = get("/digits.dat", "Range: bytes=2-4\r\n");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->status, 206);
    EXPECT_EQ(partial->body, "234");
    EXPECT_EQ(partial->headers.get("Content-Range"), "bytes 2-4/10");

    // The last byte is at offset 9, so a range starting at 20 holds nothing to send.
    auto beyond = get("/digits.dat", "Range: bytes=20-\r\n");
    ASSERT_TRUE(beyond);
    EXPECT_EQ(beyond->status, 416);

    auto whole = get("/digits.dat");
    ASSERT_TRUE(whole && whole->headers.get("ETag"));
    // The server's own validators are sent back unchanged, so the test needs no knowledge of how
    // they are formed.
    auto again = get("/digits.dat", "If-None-Match: " + *whole->headers.get("ETag") + "\r\n");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    auto since = get("/digits.dat", "If-Modified-Since: " + *whole->headers.get("Last-Modified") + "\r\n");
    ASSERT_TRUE(since);
    EXPECT_EQ(since->status, 304);
}

TEST(AssetTree, RootIsTheShallowestDirectoryWithAnIndex) {
    // b and c tie at depth one and b is expected to win; a/x sorts first by name but lies deeper,
    // so depth counts before name. After rooting at b, b/y.js is found as y.js.
    assets::AssetTree tree({{"b/index.html", {"b", "", 0}},
                            {"a/x/index.html", {"ax", "", 0}},
                            {"c/index.html", {"c", "", 0}},
                            {"b/y.js", {"y", "", 0}}});
    auto root = tree.rooted_at_index();
    ASSERT_TRUE(root);
    ASSERT_EQ(root->lookup("index.html").kind, assets::AssetTree::Kind::File);
    EXPECT_EQ(root->lookup("index.html").file->bytes, "b");
    EXPECT_EQ(root->lookup("y.js").kind, assets::AssetTree::Kind::File);

    // This tree does hold a file; what it lacks is an index.html at any depth.
    assets::AssetTree empty({{"style.css", {"", "", 0}}});
    auto none = empty.rooted_at_index();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "failed to find index.html in the asset tree");
}

TEST(AssetTree, HostRefusesToStartWithoutAnIndex) {
    host::HostSettings settings;
    settings.catalogue = {"http", "127.0.0.1:9"};
    auto host = host::HostServer::start(settings, assets::AssetTree({{"a.css", {"", "", 0}}}), {});
    ASSERT_FALSE(host);
    EXPECT_EQ(host.error().message, "failed to find index.html in the asset tree");
}

// Leading ".." segments are dropped at the root ("../../x" gives "x"), and a path that cancels out
// gives "." rather than an empty string.
TEST(CleanPath, ResolvesDotSegments) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {{"", "."},        {".", "."},       {"a/./b", "a/b"}, {"a/../b", "b"},
                 {"../../x", "x"}, {"a//b/", "a/b"}, {"a/..", "."}};
    for (const auto& c : cases) EXPECT_EQ(assets::clean_path(c.in), c.out) << c.in;
}
