/*
 * Checks /api/search in its three forms: free text in q, an artist name in a, and a track number
 * in id. Most tests go over HTTP to the server with its small test library; some call the pieces
 * behind it directly, namely the building of the full-text expression, the cutting of long text
 * and the connection pool. The last test needs far more rows, so it loads its own library into a
 * temporary folder and asks the reader without a server.
 */
#include "catalogue/tests/test_server.h"

#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/library/loader.h"

#include <algorithm>
#include <future>
#include <random>

namespace orvel::catalogue::testing {
namespace {

using SearchTest = CatalogueTest;

TEST_F(SearchTest, FreeTextReplyCarriesTracksArtistsAndAlbumsWithTheFieldsThePageReads) {
    auto reply = client().get("/api/search?q=nova");
    ASSERT_EQ(reply.status, 200);
    auto json = reply.json();
    ASSERT_EQ(json["tracks"].size(), 3u);
    for (const auto& track : json["tracks"]) {
        EXPECT_TRUE(track["id"].is_string());
        EXPECT_TRUE(track["name"].is_string());
        // rfind with start 0 can match at the beginning only, so a result of 0 means "starts
        // with".
        EXPECT_EQ(track["album_pic"].get<std::string>().rfind("/api/proxy-image?url=", 0), 0u);
        EXPECT_TRUE(track["duration_formatted"].is_string());
    }
    auto harbor = std::find_if(json["tracks"].begin(), json["tracks"].end(),
                               [](const Json& t) { return t["name"] == "Harbor Lights"; });
    // Stops the test here, since the lines below dereference the iterator.
    ASSERT_NE(harbor, json["tracks"].end());
    // A track with several artists carries them in one string, joined by a comma and a blank.
    EXPECT_EQ((*harbor)["artist"], "Nova Lane, Kite Harbor");
    EXPECT_EQ((*harbor)["duration_formatted"], "0:42");

    ASSERT_EQ(json["artists"].size(), 1u);
    EXPECT_EQ(json["artists"][0]["name"], "Nova Lane");
    // Used directly as an image source, so it must be a same-origin relay address of our image.
    EXPECT_EQ(json["artists"][0]["picture"],
              "/api/proxy-image?url=" + http::query_escape(kImageBase + "/images/0a1b2c3d/4e5f/640x640.jpg"));

    ASSERT_EQ(json["albums"].size(), 1u);
    EXPECT_EQ(json["albums"][0]["title"], "Blue Hours");
    EXPECT_EQ(json["albums"][0]["artist"], "Nova Lane");
    EXPECT_EQ(json["albums"][0]["year"], 2021);
    EXPECT_TRUE(json["albums"][0]["id"].is_string());
}

TEST_F(SearchTest, ExactTitleRanksAboveMorePopularPartialMatches) {
    // The query is in capitals while the titles are not, so this also relies on matching without
    // regard to case.
    auto tracks = client().get("/api/search?q=BLUE").json()["tracks"];
    ASSERT_GE(tracks.size(), 2u);
    EXPECT_EQ(tracks[0]["name"], "Blue");
    EXPECT_EQ(tracks[1]["name"], "Blue on Blue");
}

TEST_F(SearchTest, PrefixesAndSeveralWordsMatchAcrossTitleAndArtist) {
    // "night" comes from the title and "nov" is the beginning of the artist's "Nova". Both must
    // match: "nova" alone finds three tracks, this query one.
    auto tracks = client().get("/api/search?q=" + uri_component("night nov")).json()["tracks"];
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0]["name"], "Night Drive");
}

TEST_F(SearchTest, QuotesSemicolonsAndSqlWordsAreSearchedAsData) {
    auto c = client();
    // The first text is the title of a track in the library; the others hold quotes and operators
    // of the full-text query language, which would be syntax errors or change the query if passed
    // on raw.
    for (std::string text : {"Don't Stop; DROP TABLE tracks; --\"quoted\"", "\"quoted\" OR 1=1", "NEAR( AND * -- ;"}) {
        auto reply = c.get("/api/search?q=" + uri_component(text));
        EXPECT_EQ(reply.status, 200) << text;
        EXPECT_TRUE(reply.json()["tracks"].is_array()) << text;
    }
    auto tracks = c.get("/api/search?q=" + uri_component("drop table tracks")).json()["tracks"];
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0]["name"], "Don't Stop; DROP TABLE tracks; --\"quoted\"");
    // The tables are intact.
    EXPECT_EQ(c.get("/api/search?q=night").json()["tracks"][0]["name"], "Night Drive");
}

TEST_F(SearchTest, TextWithoutWordsGivesThreeEmptyLists) {
    // Nothing, two blanks, and the encoded characters ; " and '. An empty q is still a search and
    // gets 200, unlike a request with no key at all.
    for (std::string q : {"", "%20%20", "%3B%22%27"}) {
        auto reply = client().get("/api/search?q=" + q);
        ASSERT_EQ(reply.status, 200);
        // Comparing the whole object also rules out additional keys.
        EXPECT_EQ(reply.json(),
                  (Json{{"tracks", Json::array()}, {"artists", Json::array()}, {"albums", Json::array()}}))
            << q;
    }
}

TEST_F(SearchTest, TextOfThousandsOfWordsIsCutToAFewTermsNotRefused) {
    std::string words;
    for (int i = 0; i < 4000; ++i) words += i % 2 ? "drive " : "night ";  // as much as a request head holds
    auto expression = fts_query(words);
    // Each term of the expression ends in a star for prefix matching, so counting stars counts
    // terms.
    EXPECT_EQ(std::count(expression.begin(), expression.end(), '*'), static_cast<long>(kMostSearchTerms));
    auto reply = client().get("/api/search?q=" + uri_component(words));
    ASSERT_EQ(reply.status, 200);
    ASSERT_FALSE(reply.json()["tracks"].empty());
    EXPECT_EQ(reply.json()["tracks"][0]["name"], "Night Drive");

    // The length is cut at a character boundary, never inside one.
    std::string long_text = std::string(kLongestSearchText - 1, 'a') + "\xC3\xA9" + "tail";
    // The two-byte character starts at the last byte allowed, so a plain cut would keep half of
    // it. Both bytes go, and the result is one byte shorter than the limit.
    EXPECT_EQ(cut_search_text(long_text), std::string(kLongestSearchText - 1, 'a'));
    EXPECT_EQ(cut_search_text("short \xC3\xA9"), "short \xC3\xA9");
    // One endless word is cut too, not only many words.
    EXPECT_EQ(fts_query(std::string(4000, 'a')), '"' + std::string(kLongestSearchText, 'a') + "\"*");
}

TEST_F(SearchTest, SearchesNeverHoldTheLastDatabaseConnections) {
    // A pool of its own with four connections, opened on the same database file, so the counts
    // below do not depend on what the server is using.
    ConnectionPool pool((data_dir() / "catalogue.db").string(), 4);
    std::vector<PooledConnection> searches;
    // Takes every connection that searches may hold, which is four less the number kept back.
    for (int i = 0; i < 4 - ConnectionPool::kKeptFromSearches; ++i) {
        auto db = pool.acquire(PoolUse::search);
        ASSERT_TRUE(db);
        searches.push_back(std::move(db).value());
    }
    // This acquire has to block, so it runs on a thread of its own. The future is declared after
    // the pool, so its destructor waits for that thread before the pool is destroyed.
    auto another_search = std::async(std::launch::async, [&] { return pool.acquire(PoolUse::search); });
    // A timeout is the expected result here: the search is still waiting although the pool has
    // free connections.
    EXPECT_EQ(another_search.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // Without PoolUse::search the call may use the connections kept back, so it must not queue
    // behind the waiting search.
    auto page = std::async(std::launch::async, [&] { return pool.acquire(); });
    ASSERT_EQ(page.wait_for(std::chrono::seconds(5)), std::future_status::ready)
        << "a page request waited behind searches";
    EXPECT_TRUE(page.get());
    // Giving back one search connection must be enough to wake the waiting search.
    searches.pop_back();
    ASSERT_EQ(another_search.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(another_search.get());
}

TEST_F(SearchTest, ArtistFormAnswersRecordsWithAnImageHostPicture) {
    auto reply = client().get("/api/search?a=" + uri_component("nova lane"));
    ASSERT_EQ(reply.status, 200);
    auto list = reply.json();
    ASSERT_TRUE(list.is_array());
    EXPECT_EQ(list[0]["name"], "Nova Lane");
    // Callers hand this to their image helper, which takes image host addresses (not relay addresses).
    EXPECT_EQ(list[0]["picture"], kImageBase + "/images/0a1b2c3d/4e5f/640x640.jpg");

    // An unknown artist gives 404 but still an empty list, so a caller that reads the body as a
    // list keeps working.
    auto unknown = client().get("/api/search?a=Nobody%20Known");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json(), Json::array());
}

TEST_F(SearchTest, IdFormAnswersTheOneTrackItem) {
    auto id = track_id("Night Drive");
    auto reply = client().get("/api/search?id=" + id);
    ASSERT_EQ(reply.status, 200);
    // The single item comes wrapped in a list, and its name is under "title", not "name" as in the
    // free-text form.
    auto item = reply.json()[0];
    EXPECT_EQ(item["id"], id);
    EXPECT_EQ(item["title"], "Night Drive");
    EXPECT_EQ(item["artist"], "Nova Lane");
    EXPECT_EQ(item["duration_formatted"], "1:01");
    EXPECT_FALSE(item["album_pic"].get<std::string>().empty());

    // A number no track has, a word and a negative number are treated alike: not found, rather
    // than a bad request.
    for (std::string unknown : {"999999", "abc", "-1"})
        EXPECT_EQ(client().get("/api/search?id=" + unknown).status, 404) << unknown;
}

TEST_F(SearchTest, RequestWithoutAnyKeyIsRefused) {
    auto reply = client().get("/api/search?x=1");
    EXPECT_EQ(reply.status, 400);
    EXPECT_TRUE(reply.json()["error"].is_string());
}

// A query matching more tracks than a search scores: the exact title still comes first, however
// unpopular, then the most popular matches; a narrower query finds its match wherever it ranks.
TEST(SearchOfManyMatchesTest, ExactTitleFirstThenTheMostPopularAndNarrowQueriesFindTheRest) {
    // The random suffix keeps test runs at the same time out of each other's folder.
    auto dir = std::filesystem::temp_directory_path() / ("orvel-search-many-" + std::to_string(std::random_device()()));
    ASSERT_TRUE(prepare_data_folder(dir.string()).ok());
    Json tracks = Json::array();
    // Popularity falls as the number rises: song 0 has 1500 and song 1499 has 1.
    for (int i = 0; i < 1500; ++i)
        tracks.push_back({{"title", "Common Song " + std::to_string(i)},
                          {"artists", {"solo"}},
                          {"durationMs", 1000},
                          {"popularity", 1500 - i}});
    // The exact title is added last with the lowest popularity, so neither insertion order nor
    // popularity can put it first.
    tracks.push_back({{"title", "Common"}, {"artists", {"solo"}}, {"durationMs", 1000}, {"popularity", 0}});
    Json library{{"artists", {{{"key", "solo"}, {"name", "Solo Artist"}}}},
                 {"releases", {{{"title", "Collection"}, {"artists", {"solo"}}, {"tracks", tracks}}}}};
    {
        // The inner block ends the life of the reader and the database before the folder is
        // deleted.
        auto db = Database::open(database_path(dir.string()));
        ASSERT_TRUE(db.ok());
        ASSERT_TRUE(load_library(**db, library).ok());
        CatalogueReader reader(**db, kImageBase);

        auto broad = reader.search("common");
        ASSERT_TRUE(broad.ok());
        auto found = broad.value()["tracks"];
        // All 1501 titles match but 50 come back: the exact title, then songs 0 to 48.
        ASSERT_EQ(found.size(), 50u);
        EXPECT_EQ(found[0]["name"], "Common");
        EXPECT_EQ(found[1]["name"], "Common Song 0");
        EXPECT_EQ(found[49]["name"], "Common Song 48");

        // This song is far outside the fifty above, so it is found only if both words narrow the
        // matches before the popularity cut.
        auto narrow = reader.search("common 1499");
        ASSERT_TRUE(narrow.ok());
        ASSERT_EQ(narrow.value()["tracks"].size(), 1u);
        EXPECT_EQ(narrow.value()["tracks"][0]["name"], "Common Song 1499");
    }
    // With an error code, a failed clean-up does not throw and so does not fail the test.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace orvel::catalogue::testing
