// What a page of another site cannot make the catalogue do: state-changing requests from a foreign
// Origin are refused, JSON bodies must be sent as JSON, and playlist names are limited in characters.
#include "catalogue/src/api/origin_check.h"
#include "catalogue/tests/test_server.h"

namespace orvel::catalogue::testing {
namespace {

using RequestGuardTest = CatalogueTest;

TEST(OriginCheck, AcceptsNoOriginTheOwnSiteLoopbackPagesAndListedSites) {
    std::vector<std::string> listed = parse_origin_list(" https://web.orvel.app/ ,, https://beta.orvel.app");
    ASSERT_EQ(listed, (std::vector<std::string>{"https://web.orvel.app", "https://beta.orvel.app"}));
    struct Case {
        std::string origin, host;
        bool allowed;
    };
    std::vector<Case> cases = {
        {"", "catalogue.example", true},
        {"https://catalogue.example", "catalogue.example", true},
        {"HTTP://Catalogue.Example:8080", "catalogue.example:8080", true},
        {"http://127.0.0.1:43117", "catalogue.example", true},
        {"http://localhost:43120", "catalogue.example", true},
        {"http://[::1]:43117", "catalogue.example", true},
        {"http://localhost", "catalogue.example", true},
        {"https://web.orvel.app", "catalogue.example", true},
        {"https://evil.example", "catalogue.example", false},
        {"https://catalogue.example.evil.example", "catalogue.example", false},
        {"http://127.0.0.1.evil.example", "catalogue.example", false},
        {"http://localhost:43117@evil.example", "catalogue.example", false},
        {"http://localhost:abc", "catalogue.example", false},
        {"https://127.0.0.1:43117", "catalogue.example", false},
        {"null", "catalogue.example", false},
        {"https://catalogue.example", "", false},
    };
    for (const auto& k : cases)
        EXPECT_EQ(origin_allowed(k.origin, k.host, listed), k.allowed) << k.origin << " / " << k.host;
}

TEST_F(RequestGuardTest, StateChangingRequestsFromAForeignOriginAreRefusedAndChangeNothing) {
    auto c = client();
    c.sign_up("mira");
    auto pid = c.post("/playlists", {{"name", "Mine"}}).json()["id"].get<std::string>();
    const std::string foreign = "Origin: https://evil.example\r\n";
    const std::string json = Json{{"name", "Stolen"}}.dump();
    struct Case {
        std::string method, target;
        std::optional<std::string> body;
    };
    std::vector<Case> cases = {
        {"POST", "/playlists", json},
        {"PUT", "/playlists/" + pid, json},
        {"DELETE", "/playlists/" + pid, std::nullopt},
        {"POST", "/api/logout", std::nullopt},
        {"POST", "/api/login", Json{{"username", "mira"}, {"password", "correct horse"}}.dump()},
    };
    for (const auto& k : cases) {
        auto reply = c.request(k.method, k.target, k.body, foreign);
        EXPECT_EQ(reply.status, 403) << k.method << " " << k.target;
        EXPECT_EQ(reply.json()["error"], "Requests from this origin are not allowed");
    }
    auto list = c.get("/playlists").json()["playlists"];
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "Mine");
    // Reading is not changing: the browser keeps another site from reading the answer.
    EXPECT_EQ(c.request("GET", "/playlists", std::nullopt, foreign).status, 200);
    // The page behind the desktop host's proxy, and the catalogue's own site, are accepted.
    EXPECT_EQ(c.request("PUT", "/playlists/" + pid, json, "Origin: http://127.0.0.1:43117\r\n").status, 200);
    EXPECT_EQ(c.request("PUT", "/playlists/" + pid, json, "Origin: http://127.0.0.1\r\n").status, 200);
}

TEST_F(RequestGuardTest, JsonBodiesMustBeSentAsJson) {
    auto c = client();
    c.sign_up("mira");
    const std::string body = Json{{"name", "Mix"}}.dump();
    auto send = [&](const std::string& type) {
        // The test client adds "Content-Type: application/json" to bodies; these requests are written whole.
        std::string bytes =
            "POST /playlists HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nCookie: " + c.cookie() + "\r\n" +
            (type.empty() ? "" : "Content-Type: " + type + "\r\n") + "Content-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        auto raw = orvel::testing::raw_request(port(), bytes);
        return raw ? raw->status : 0;
    };
    for (std::string type : {"", "text/plain", "application/x-www-form-urlencoded", "multipart/form-data; boundary=x",
                             "application/jsonp"})
        EXPECT_EQ(send(type), 415) << type;
    EXPECT_EQ(send("application/json; charset=utf-8"), 201);
    EXPECT_EQ(send("Application/JSON"), 201);
    EXPECT_EQ(c.get("/playlists").json()["playlists"].size(), 2u);
}

TEST_F(RequestGuardTest, PlaylistNamesAreCountedInCharacters) {
    auto c = client();
    c.sign_up("mira");
    auto repeat = [](const std::string& unit, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += unit;
        return out;
    };
    struct Case {
        std::string name;
        int status;
    };
    std::vector<Case> cases = {
        {repeat("a", 200), 201},
        {repeat("a", 201), 400},
        {repeat("a", 800), 400},
        {repeat("é", 200), 201},  // 400 bytes
        {repeat("é", 201), 400},
        {repeat("\xF0\x9F\x8E\xB5", 200), 201},  // a 4-byte character, 800 bytes
        {repeat("\xF0\x9F\x8E\xB5", 201), 400},
    };
    for (const auto& k : cases) {
        auto created = c.post("/playlists", {{"name", k.name}});
        EXPECT_EQ(created.status, k.status) << k.name.size() << " bytes";
        if (k.status == 400) {
            EXPECT_EQ(created.json()["error"], "Playlist name must be 1 to 200 characters");
        }
    }
    auto pid = c.post("/playlists", {{"name", "Short"}}).json()["id"].get<std::string>();
    EXPECT_EQ(c.put("/playlists/" + pid, {{"name", repeat("é", 200)}}).status, 200);
    EXPECT_EQ(c.put("/playlists/" + pid, {{"name", repeat("é", 201)}}).status, 400);
}

}  // namespace
}  // namespace orvel::catalogue::testing
