/*
 * Sends broken, oversized and misdirected requests to the server under test and checks how it
 * answers. Ordinary cases go through the test client; the size limit is tried with hand-written
 * HTTP, because the test controls the exact headers and framing there. The order inside the first
 * test matters: the playlist list is checked to be empty after the refusals and before the one
 * body that fits is accepted.
 */
#include "catalogue/tests/test_server.h"

#include <sstream>

namespace orvel::catalogue::testing {
namespace {

using RobustnessTest = CatalogueTest;

TEST_F(RobustnessTest, BadBodiesAreRefusedWithJsonErrors) {
    auto c = client();
    // Signing up also gives the client the cookie that the raw requests below send along.
    c.sign_up("mira");
    struct Case {
        std::string target, body;
        int status;
    };
    std::vector<Case> cases = {
        {"/api/login", "{\"username\": \"mira\", ", 400},
        {"/api/login", "[1, 2]", 400},
        {"/api/register", "not json", 400},
        {"/playlists", "", 400},
        {"/playlists", "{\"name\": [\"x\"]}", 400},
        {"/playlists", "{\"name\": \"x\", \"username\": 5.5}", 400},
        {"/api/translate", "null", 400},
    };
    for (const auto& k : cases) {
        auto reply = c.request("POST", k.target, k.body);
        EXPECT_EQ(reply.status, k.status) << k.target << " " << k.body.substr(0, 40);
        EXPECT_TRUE(reply.json()["error"].is_string()) << k.target;
    }
    // A body over 1 MiB is refused before it is read.
    auto big = orvel::testing::raw_request(
        port(), "POST /playlists HTTP/1.1\r\nHost: x\r\nCookie: " + c.cookie() +
                    "\r\nContent-Type: application/json\r\nContent-Length: 1048577\r\n\r\n{");
    // The request announces 1048577 bytes, one more than 2^20, but sends a single "{". A reply can
    // therefore arrive only if the server decides from the header.
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->status, 413);
    EXPECT_TRUE(Json::parse(big->body)["error"].is_string());
    // So is a chunked body one byte over, which announces no length; one of exactly 1 MiB is read.
    auto chunked = [&](std::size_t size) {
        // The JSON text is 14 characters long, so size - 14 blanks bring the body to exactly size
        // bytes and it stays valid JSON. A size below 14 would wrap around.
        std::string body = "{\"name\":\"big\"}" + std::string(size - 14, ' ');
        // Chunk sizes are written in hexadecimal: 1048576 becomes 100000.
        std::ostringstream chunk_size;
        chunk_size << std::hex << body.size();
        return orvel::testing::raw_request(port(), "POST /playlists HTTP/1.1\r\nHost: x\r\nCookie: " + c.cookie() +
                                                       "\r\nContent-Type: application/json\r\n"
                                                       "Transfer-Encoding: chunked\r\n\r\n" +
                                                       chunk_size.str() + "\r\n" + body + "\r\n0\r\n\r\n");
    };
    auto over = chunked((1 << 20) + 1);
    ASSERT_TRUE(over.has_value());
    EXPECT_EQ(over->status, 413);
    EXPECT_TRUE(Json::parse(over->body)["error"].is_string());
    // Nothing was stored on the way.
    EXPECT_TRUE(c.get("/playlists").json()["playlists"].empty());
    auto exact = chunked(1 << 20);
    ASSERT_TRUE(exact.has_value());
    EXPECT_LT(exact->status, 300) << exact->body;
    // One playlist in the list is the one just sent.
    EXPECT_EQ(c.get("/playlists").json()["playlists"].size(), 1u);
}

TEST_F(RobustnessTest, UnknownPathsAndWrongMethods) {
    auto c = client();
    auto missing = c.get("/api/nothing-here");
    EXPECT_EQ(missing.status, 404);
    EXPECT_TRUE(missing.json()["error"].is_string());
    EXPECT_EQ(c.get("/").status, 404);

    struct Case {
        std::string method, target;
    };
    for (const auto& k : std::vector<Case>{{"POST", "/api/search?q=a"},
                                           {"GET", "/api/login"},
                                           {"DELETE", "/playlists"},
                                           {"PATCH", "/playlists/1"},
                                           {"GET", "/artists/follow"},
                                           {"PUT", "/api/translate"}}) {
        // These paths exist under another method, hence 405 and not 404.
        auto reply = c.request(k.method, k.target, std::nullopt);
        EXPECT_EQ(reply.status, 405) << k.method << " " << k.target;
        EXPECT_TRUE(reply.headers.has("Allow")) << k.target;
    }
    // HEAD is accepted where GET is.
    EXPECT_EQ(c.request("HEAD", "/api/search?q=blue", std::nullopt).status, 200);
}

}  // namespace
}  // namespace orvel::catalogue::testing
