/*
 * Checks the small endpoints around the catalogue: the changelog, donation and version records,
 * the hints that need no answer, and the import of playlists by address. Importing takes two
 * steps, which the last tests follow: the server returns the names and artists of a playlist's
 * tracks, then each track is looked up through the ordinary search.
 */
#include "catalogue/tests/test_server.h"

namespace orvel::catalogue::testing {
namespace {

using SiteTest = CatalogueTest;

TEST_F(SiteTest, ChangelogDonationAndVersionRecords) {
    auto c = client();
    auto changelog = c.get("/api/changelog");
    ASSERT_EQ(changelog.status, 200);
    // The tags come through unescaped; the text/plain type checked next is what tells a browser
    // not to treat them as HTML.
    EXPECT_EQ(changelog.body, "# 1.0\n- First release\n- <b>bold</b>\nThanks");
    EXPECT_EQ(changelog.headers.get("Content-Type").value_or("").rfind("text/plain", 0), 0u);
    EXPECT_EQ(changelog.headers.get("Cache-Control"), "no-store");
    EXPECT_EQ(c.get("/api/donation-total").json()["currentRaised"], 12.5);
    auto version = c.get("/api/version").json();
    EXPECT_EQ(version["versionCode"], 3);
    EXPECT_EQ(version["versionName"], "1.0.3");
    EXPECT_TRUE(version["apkUrl"].is_string());
}

TEST_F(SiteTest, HintsAndPresenceAreAcceptedWithoutABody) {
    auto c = client();
    // The braced list is evaluated from left to right, so all three requests are sent before the
    // first reply is checked.
    for (const auto& reply :
         {c.get("/prefetch?id=1"), c.post("/api/discord/presence", {{"song", "x"}, {"artist", "y"}, {"duration", 3}}),
          c.request("POST", "/api/discord/clear", std::nullopt)}) {
        EXPECT_EQ(reply.status, 204);
        EXPECT_TRUE(reply.body.empty());
    }
}

TEST_F(SiteTest, ImportablePlaylistsAreFoundByAddress) {
    auto c = client();
    // The plain address, one with a query, and one with blanks around it and a trailing slash must
    // all lead to the same playlist.
    for (std::string address :
         {"https://open.spotify.com/playlist/abc123", "https://open.spotify.com/playlist/abc123?si=xyz",
          " https://open.spotify.com/playlist/abc123/ "}) {
        auto reply = c.get("/api/spotifyinfo/playlist?url=" + uri_component(address));
        ASSERT_EQ(reply.status, 200) << address;
        auto tracks = reply.json()["tracks"];
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(
            tracks[0],
            (Json{{"name", "Night Drive"}, {"artists", "Nova Lane"}, {"albumImage", "https://i.scdn.invalid/x.jpg"}}));
        // A track without an image has no such key, instead of null or an empty string.
        EXPECT_FALSE(tracks[1].contains("albumImage"));
    }
    EXPECT_EQ(c.get("/api/spotifyinfo/playlist").status, 400);
}

TEST_F(SiteTest, OtherServicePlaylistsAreRefusedAtOnceWithAClearMessage) {
    auto c = client();
    // Both name a Spotify playlist, as a web address and as a URI, but neither can be imported:
    // 502. An address of another kind gets 400 below.
    for (std::string address : {"https://open.spotify.com/playlist/nope", "spotify:playlist:37i9dQZF1DXcBWIGoYBM5M"}) {
        auto reply = c.get("/api/spotifyinfo/playlist?url=" + uri_component(address));
        EXPECT_EQ(reply.status, 502) << address;
        EXPECT_NE(reply.json()["error"].get<std::string>().find("cannot read playlists from Spotify"),
                  std::string::npos);
    }
    auto other = c.get("/api/spotifyinfo/playlist?url=" + uri_component("https://example.invalid/list.m3u"));
    EXPECT_EQ(other.status, 400);
    EXPECT_EQ(other.json()["error"], "That is not a Spotify playlist address");
}

TEST_F(SiteTest, ImportedTracksMatchCatalogueTracksThroughSearch) {
    // The page matches each source track by searching its name and artists joined by a blank.
    auto tracks = client().get("/api/search?q=" + uri_component("Night Drive Nova Lane")).json()["tracks"];
    ASSERT_FALSE(tracks.empty());
    EXPECT_EQ(tracks[0]["name"], "Night Drive");
    // When no track fits, the list must be empty, or the page would take a wrong track as the
    // match.
    EXPECT_TRUE(
        client().get("/api/search?q=" + uri_component("Nothing Like This Nobody Known")).json()["tracks"].empty());
}

}  // namespace
}  // namespace orvel::catalogue::testing
