#include "catalogue/tests/test_server.h"

#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/library/loader.h"

#include <filesystem>
#include <random>

namespace orvel::catalogue::testing {
namespace {

using PagesTest = CatalogueTest;

TEST_F(PagesTest, ArtistPageListsTracksByPopularityAndReleasesWithCounts) {
    auto reply = client().get("/api/artist/" + uri_component("nova LANE"));
    ASSERT_EQ(reply.status, 200);
    auto json = reply.json();
    EXPECT_EQ(json["artist"]["name"], "Nova Lane");
    EXPECT_TRUE(json["artist"]["id"].is_string());
    EXPECT_EQ(json["artist"]["picture"].get<std::string>().rfind("/api/proxy-image?url=", 0), 0u);
    std::vector<std::string> titles;
    for (const auto& t : json["tracks"]) titles.push_back(t["name"]);
    EXPECT_EQ(titles, (std::vector<std::string>{"Blue on Blue", "Night Drive", "Harbor Lights"}));
    EXPECT_EQ(json["tracks"][0]["album"], "Blue Hours");
    ASSERT_EQ(json["albums"].size(), 1u);
    EXPECT_EQ(json["albums"][0]["trackCount"], 3);
    EXPECT_EQ(json["albums"][0]["year"], 2021);

    // A featured artist sees the shared track but not the release.
    auto kite = client().get("/api/artist/Kite%20Harbor").json();
    EXPECT_EQ(kite["tracks"].size(), 2u);
    EXPECT_FALSE(kite["artist"].contains("picture"));
    EXPECT_EQ(kite["albums"][0]["trackCount"], 1);
}

// An artist with more tracks than the page shows gets its most popular ones and the count of all.
TEST(ProlificArtistPageTest, SendsTheMostPopularFiftyTracksAndCountsAll) {
    auto dir = std::filesystem::temp_directory_path() / ("orvel-prolific-" + std::to_string(std::random_device()()));
    ASSERT_TRUE(prepare_data_folder(dir.string()).ok());
    Json tracks = Json::array();
    for (int i = 0; i < 120; ++i)
        tracks.push_back({{"title", "Song " + std::to_string(i)},
                          {"artists", {"many"}},
                          {"durationMs", 1000},
                          {"popularity", (i * 37) % 120}});
    Json library{{"artists", {{{"key", "many"}, {"name", "Many Songs"}}}},
                 {"releases", {{{"title", "Everything"}, {"artists", {"many"}}, {"tracks", tracks}}}}};
    {
        auto db = Database::open(database_path(dir.string()));
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(load_library(**db, library).ok());
        CatalogueReader reader(**db, kImageBase);
        auto page = reader.artist_page("Many Songs");
        ASSERT_TRUE(page.ok() && page.value());
        const auto& reply = **page;
        EXPECT_EQ(reply["artist"]["trackCount"], 120);
        ASSERT_EQ(reply["tracks"].size(), 50u);
        // Popularity (i * 37) % 120 is 119 for i = 107, then 118 for i = 94.
        EXPECT_EQ(reply["tracks"][0]["name"], "Song 107");
        EXPECT_EQ(reply["tracks"][1]["name"], "Song 94");
        EXPECT_EQ(reply["albums"][0]["trackCount"], 120);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST_F(PagesTest, UnknownSubjectsAnswerNotFoundWithAJsonError) {
    auto c = client();
    for (std::string target : {"/api/artist/Nobody", "/api/artist/a%2Fb", "/api/album/424242", "/api/album/x",
                               "/api/track/424242", "/api/track/1%20OR%201=1"}) {
        auto reply = c.get(target);
        EXPECT_EQ(reply.status, 404) << target;
        EXPECT_TRUE(reply.json()["error"].is_string()) << target;
    }
}

TEST_F(PagesTest, AlbumPageGivesTitleArtistCoverYearAndOrderedTracks) {
    auto album_id = client().get("/api/search?q=blue%20hours").json()["albums"][0]["id"].get<std::string>();
    auto json = client().get("/api/album/" + album_id).json();
    EXPECT_EQ(json["album"], "Blue Hours");
    EXPECT_EQ(json["artist"], "Nova Lane");
    EXPECT_EQ(json["year"], 2021);
    EXPECT_EQ(json["cover"].get<std::string>().rfind("/api/proxy-image?url=", 0), 0u);
    ASSERT_EQ(json["tracks"].size(), 3u);
    EXPECT_EQ(json["tracks"][1]["name"], "Night Drive");
    EXPECT_EQ(json["tracks"][1]["duration_ms"], 61000);
    EXPECT_EQ(json["tracks"][1]["album"], "Blue Hours");
}

TEST_F(PagesTest, TrackPageNamesItsAlbum) {
    auto id = track_id("Harbor Lights");
    auto json = client().get("/api/track/" + id).json();
    EXPECT_EQ(json["name"], "Harbor Lights");
    EXPECT_EQ(json["artist"], "Nova Lane, Kite Harbor");
    EXPECT_EQ(json["album"], "Blue Hours");
    EXPECT_EQ(json["duration_ms"], 42000);
    auto album = client().get("/api/album/" + json["albumId"].get<std::string>());
    EXPECT_EQ(album.json()["album"], "Blue Hours");
}

TEST_F(PagesTest, RelatedTracksExcludeTheSeedAndStartWithTheSameArtists) {
    auto seed = track_id("Night Drive");
    auto reply = client().get("/api/recommendations?id=" + seed);
    ASSERT_EQ(reply.status, 200);
    auto items = reply.json()["items"];
    ASSERT_EQ(items.size(), 5u);
    for (const auto& item : items) EXPECT_NE(item["id"], seed);
    EXPECT_EQ(items[0]["name"], "Blue on Blue");
    EXPECT_EQ(items[1]["name"], "Harbor Lights");
    EXPECT_EQ(client().get("/api/recommendations?id=424242").status, 404);

    auto suggestions = client().get("/api/recommendations").json()["items"];
    ASSERT_EQ(suggestions.size(), 6u);
    EXPECT_EQ(suggestions[0]["name"], "Blue on Blue");
    EXPECT_TRUE(suggestions[0]["duration_formatted"].is_string());
}

TEST_F(PagesTest, LyricsCarryTimeTagsAndDirection) {
    auto c = client();
    auto night =
        c.get("/api/lyrics?id=" + track_id("Night Drive") + "&name=x&artist=y&album=Unknown&duration=61").json();
    EXPECT_EQ(night["lyrics"], "[00:01.00] Hello night\n[00:04.50] Drive me home\n");
    EXPECT_EQ(night["isRightToLeft"], false);
    auto arabic = c.get("/api/lyrics?id=" + track_id("Layali")).json();
    EXPECT_EQ(arabic["isRightToLeft"], true);
    // Without a usable id the title and artist find the track.
    EXPECT_EQ(c.get("/api/lyrics?id=&name=night%20drive&artist=Nova%20Lane").status, 200);
    EXPECT_EQ(c.get("/api/lyrics?id=" + track_id("Blue")).status, 404);
    EXPECT_EQ(c.get("/api/lyrics?id=424242").status, 404);
    EXPECT_EQ(c.get("/api/lyrics").status, 400);
}

}  // namespace
}  // namespace orvel::catalogue::testing
