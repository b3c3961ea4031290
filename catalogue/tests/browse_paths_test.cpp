/*
 * Walks the browse lists of a running service over HTTP and holds them against SQL on the same
 * database. SetUp fills the data folder before it starts the service there, and db_ stays open
 * beside it, so walk() collects items as a client sees them while column() and scalar() read the
 * stored keys and counts. Expected orders and totals are thus computed from the rows instead of
 * being written down. The last test turns to refused input, including cursors that are stale,
 * misshapen or taken from another list.
 */
#include "catalogue/src/api/list_cursor.h"
#include "catalogue/src/library/synthetic_library.h"
#include "catalogue/src/service.h"
#include "catalogue/tests/test_server.h"

#include <ctime>
#include <random>
#include <set>

namespace orvel::catalogue::testing {
namespace {

// A synthetic library of 300 releases, served; the tests walk its lists page by page and hold the
// order against the catalogue's own columns.
class BrowsePathsTest : public ::testing::Test {
protected:
    // Each test gets a folder with a random name, so runs side by side do not meet. A failed
    // ASSERT leaves SetUp early; the test body is then skipped, but TearDown still runs.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("orvel-browse-test-" + std::to_string(std::random_device{}()));
        ASSERT_TRUE(prepare_data_folder(dir_.string()).ok());
        db_ = std::move(Database::open(database_path(dir_.string()))).value();
        auto made = synthesize_library(*db_, {.tracks = 3000, .albums = 300, .seed = 3});
        ASSERT_TRUE(made.ok()) << made.error().message;
        ServiceOptions options;
        options.data_dir = dir_.string();
        // Port 0 lets the system choose a free port, which client() then asks the service for.
        options.port = 0;
        options.hash_cost = HashCost::minimum();
        auto service = CatalogueService::start(options);
        ASSERT_TRUE(service.ok()) << service.error().message;
        service_ = std::move(service).value();
    }
    // The service and the database close before their folder is deleted. Both pointers may still
    // be null if SetUp stopped early, and reset() accepts that.
    void TearDown() override {
        service_.reset();
        db_.reset();
        std::filesystem::remove_all(dir_);
    }
    Client client() { return Client(service_->port()); }

    // Every item of a list, following `next` from the first page.
    std::vector<Json> walk(const std::string& target, int* pages = nullptr) {
        std::vector<Json> items;
        auto c = client();
        auto reply = c.get(target).json();
        int count = 1;
        // The walk ends at a null `next`. The count is a brake for a cursor that leads round in
        // circles: it stops after 1001 pages, and the size checks of the callers then fail.
        for (;;) {
            EXPECT_TRUE(reply["items"].is_array()) << target;
            for (auto& item : reply["items"]) items.push_back(item);
            if (reply["next"].is_null() || count > 1000) break;
            // The whole target is repeated with each cursor, since a cursor is refused when sort
            // or filter differ from the list it came from. "?limit=37" already has a query, so "&"
            // follows. The cursor goes in unescaped and so must consist of characters that a URL
            // can carry.
            auto glue = target.find('?') == std::string::npos ? "?" : "&";
            reply = c.get(target + glue + "cursor=" + reply["next"].get<std::string>()).json();
            ++count;
        }
        if (pages) *pages = count;
        return items;
    }

    // The value of `sql` (binding ?1 to the id) for every item.
    std::vector<Json> column(const std::vector<Json>& items, const std::string& sql) {
        std::vector<Json> values;
        for (const auto& item : items) {
            // One query for each item, in the order of the items, so values[i] belongs to
            // items[i]. Ids are strings in the API and integers in the database. The text of the
            // first column is parsed as JSON, so `sql` has to return JSON, as json_array() does.
            auto q = db_->query(sql);
            EXPECT_TRUE(q.ok());
            q->bind(1, static_cast<std::int64_t>(std::stoll(item["id"].get<std::string>())));
            EXPECT_TRUE(q->step().ok());
            values.push_back(q->is_null(0) ? Json() : Json::parse(q->text(0)));
        }
        return values;
    }

    // The query must yield a row, as COUNT(*) does even for an empty table.
    std::int64_t scalar(const std::string& sql) {
        auto q = db_->query(sql);
        EXPECT_TRUE(q.ok() && q->step().ok()) << sql;
        return q->int64(0);
    }

    std::filesystem::path dir_;
    std::unique_ptr<Database> db_;
    std::unique_ptr<CatalogueService> service_;
};

TEST_F(BrowsePathsTest, EachListWalksEveryRowOnceInItsOrder) {
    // The order as a JSON array of the columns it sorts by, compared as arrays.
    struct Case {
        std::string target;
        // Each key ends with the id, so no two rows have equal keys and neighbours can be compared
        // strictly, even where titles or play counts are the same.
        std::string key_sql;
        // Turns the whole array round, id included: of two releases added at the same moment, the
        // one with the higher id comes first.
        bool descending;
        std::string count_sql;
    };
    // The limits are small against the lists, so that each walk crosses pages: 300 releases at 23
    // a page make 14 pages. An EP that is also a compilation counts as a compilation only, hence
    // the second condition in the count for type=ep.
    const Case cases[] = {
        {"/api/browse/artists?limit=37", "SELECT json_array(sort_key, id) FROM artists WHERE id = ?1", false,
         "SELECT COUNT(*) FROM artists"},
        {"/api/browse/albums?sort=name&limit=23",
         "SELECT json_array(title_key, artist_key, id) FROM albums WHERE id = ?1", false,
         "SELECT COUNT(*) FROM albums"},
        {"/api/browse/albums?sort=artist&limit=23",
         "SELECT json_array(artist_key, year_key, title_key, id) FROM albums WHERE id = ?1", false,
         "SELECT COUNT(*) FROM albums"},
        {"/api/browse/albums?sort=added&limit=23", "SELECT json_array(added_at, id) FROM albums WHERE id = ?1", true,
         "SELECT COUNT(*) FROM albums"},
        {"/api/browse/recent?limit=50", "SELECT json_array(added_at, id) FROM albums WHERE id = ?1", true,
         "SELECT COUNT(*) FROM albums"},
        {"/api/browse/albums?sort=played&limit=23", "SELECT json_array(play_count, id) FROM albums WHERE id = ?1", true,
         "SELECT COUNT(*) FROM albums"},
        {"/api/browse/albums?sort=played&type=ep&limit=5",
         "SELECT json_array(play_count, id) FROM albums WHERE id = ?1", true,
         "SELECT COUNT(*) FROM albums WHERE kind = 'ep' AND compilation = 0"},
        {"/api/browse/albums?sort=name&type=compilation&limit=4",
         "SELECT json_array(title_key, artist_key, id) FROM albums WHERE id = ?1", false,
         "SELECT COUNT(*) FROM albums WHERE compilation = 1"},
        {"/api/browse/albums?sort=artist&genre=rock&limit=9",
         "SELECT json_array(artist_key, year_key, title_key, id) FROM albums WHERE id = ?1", false,
         "SELECT COUNT(*) FROM album_genres ag JOIN genres g ON g.id = ag.genre_id WHERE g.name = 'Rock'"},
        {"/api/browse/albums?sort=name&yearFrom=1990&yearTo=2005&limit=9",
         "SELECT json_array(title_key, artist_key, id) FROM albums WHERE id = ?1", false,
         "SELECT COUNT(*) FROM albums WHERE year BETWEEN 1990 AND 2005"},
    };
    for (const auto& c : cases) {
        int pages = 0;
        auto items = walk(c.target, &pages);
        EXPECT_EQ(static_cast<std::int64_t>(items.size()), scalar(c.count_sql)) << c.target;
        // A list that fits on one page would never use its cursor and prove nothing about paging.
        EXPECT_GT(pages, 1) << c.target;
        std::set<std::string> ids;
        // insert() reports false for an id seen before. Together with the size check above, this
        // shows that no row is repeated at a page border while another is lost.
        for (const auto& item : items) EXPECT_TRUE(ids.insert(item["id"].get<std::string>()).second) << c.target;
        auto keys = column(items, c.key_sql);
        // JSON arrays compare element by element, so a later column decides only where the earlier
        // ones are equal: ["a", "b", 7] comes before ["a", "c", 2].
        for (std::size_t i = 1; i < keys.size(); ++i)
            EXPECT_TRUE(c.descending ? keys[i - 1] > keys[i] : keys[i - 1] < keys[i])
                << c.target << " at " << i << ": " << keys[i - 1] << " then " << keys[i];
        // The total is that of the whole filtered list, not of the page that carries it.
        EXPECT_EQ(client().get(c.target).json()["total"], scalar(c.count_sql)) << c.target;
    }
}

TEST_F(BrowsePathsTest, YearsNewestFirstWithUnknownYearsLastAndArtistsInEachYear) {
    auto items = walk("/api/browse/albums?sort=year&limit=17");
    ASSERT_EQ(static_cast<std::int64_t>(items.size()), scalar("SELECT COUNT(*) FROM albums"));
    // Negating the year lets one ascending comparison cover a mixed order: 2003 before 1999
    // becomes -2003 before -1999, while artist, title and id still ascend within a year.
    auto keys = column(items, "SELECT json_array(-year_key, artist_key, title_key, id) FROM albums WHERE id = ?1");
    for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]) << i;
    EXPECT_FALSE(items.back().contains("year"));
    EXPECT_TRUE(items.front().contains("year"));
    // A range keeps its years and leaves out releases of unknown year.
    for (const auto& item : walk("/api/browse/albums?sort=year&yearFrom=2000&yearTo=2003&limit=5")) {
        // This has to be an ASSERT, because reading a missing key of a const JSON object is
        // undefined.
        ASSERT_TRUE(item.contains("year"));
        EXPECT_GE(item["year"], 2000);
        EXPECT_LE(item["year"], 2003);
    }
}

TEST_F(BrowsePathsTest, ArtistIndexCountsEveryLetterAndItsCursorStartsThere) {
    auto first = client().get("/api/browse/artists?limit=5").json();
    ASSERT_TRUE(first["index"].is_array());
    std::int64_t sum = 0;
    // The letters must share out all artists, so their counts add up to the total.
    for (const auto& entry : first["index"]) sum += entry["count"].get<std::int64_t>();
    EXPECT_EQ(sum, first["total"]);
    EXPECT_EQ(first["total"], scalar("SELECT COUNT(*) FROM artists"));
    // The letters in the order the list files its artists under them.
    std::vector<std::string> runs, letters;
    // Only a change of letter adds a run. Artists under A, A, B, A would give A, B, A, so a letter
    // split into two places fails the comparison as surely as one in the wrong order.
    for (const auto& artist : walk("/api/browse/artists?limit=200"))
        if (runs.empty() || runs.back() != artist["letter"]) runs.push_back(artist["letter"]);
    for (const auto& entry : first["index"]) letters.push_back(entry["letter"]);
    EXPECT_EQ(runs, letters);
    for (const auto& entry : first["index"]) {
        // The cursor of an index entry is used just like a `next` cursor. The page size goes from
        // 5 to 3 here, so a cursor is not bound to the limit it was given out with. The index
        // comes with the first page and is left out once a cursor is sent.
        auto page = client().get("/api/browse/artists?limit=3&cursor=" + entry["cursor"].get<std::string>()).json();
        ASSERT_FALSE(page["items"].empty()) << entry;
        EXPECT_EQ(page["items"][0]["letter"], entry["letter"]);
        EXPECT_FALSE(page.contains("index"));
    }
    // Various Artists holds the compilations and no track of its own.
    for (const auto& artist : walk("/api/browse/artists?limit=200"))
        if (artist["name"] == "Various Artists") {
            EXPECT_EQ(artist["letter"], "V");
            EXPECT_EQ(artist["albumCount"], scalar("SELECT COUNT(*) FROM albums WHERE compilation = 1"));
            EXPECT_EQ(artist["trackCount"], 0);
        }
}

TEST_F(BrowsePathsTest, GenresComeByNameWithTheirCounts) {
    auto genres = walk("/api/browse/genres?limit=4");
    ASSERT_EQ(static_cast<std::int64_t>(genres.size()), scalar("SELECT COUNT(*) FROM genres"));
    for (std::size_t i = 1; i < genres.size(); ++i)
        EXPECT_LT(genres[i - 1]["name"].get<std::string>(), genres[i]["name"].get<std::string>());
    for (const auto& genre : genres) {
        // Only the total is wanted, so one item is enough. The name is escaped because a space or
        // "&" in it would break the query.
        auto listed =
            client().get("/api/browse/albums?limit=1&genre=" + uri_component(genre["name"].get<std::string>())).json();
        EXPECT_EQ(listed["total"], genre["albumCount"]) << genre;
        // Holds for this library, with ten tracks to a release on average. It is no rule of the
        // catalogue: a genre made up of one-track singles would have equal counts.
        EXPECT_GT(genre["trackCount"], genre["albumCount"]) << genre;
    }
}

TEST_F(BrowsePathsTest, BadInputAnswers400WithAMessage) {
    auto albums = client().get("/api/browse/albums?limit=2").json();
    auto artists = client().get("/api/browse/artists?limit=2").json();
    auto now = static_cast<std::int64_t>(std::time(nullptr));
    // Both cursors name the unfiltered list by name, which is what the bare target asks for; with
    // another list in them they would be refused for that reason instead. The stale one is 172800
    // seconds old, two days. The misshapen one is fresh but carries two key values where the other
    // has six.
    auto stale = encode_list_cursor("albums:name|g|y-|t", Json::array({"a", "b", 0, 0, 0, 1}), now - 2 * 86400);
    auto misshapen = encode_list_cursor("albums:name|g|y-|t", Json::array({"a", 1}), now);
    // Each message is a fragment to be found within the answer. The limits tried lie on both sides
    // of the allowed range: 0 and -3 below it, 201 just above the 200 that other tests use.
    const std::pair<std::string, std::string> cases[] = {
        {"/api/browse/albums?genre=Nonesuch%20Polka", "Unknown genre"},
        {"/api/browse/recent?genre=Nonesuch", "Unknown genre"},
        {"/api/browse/albums?sort=loudness", "sort must be"},
        {"/api/browse/albums?type=lp", "type must be"},
        {"/api/browse/albums?yearFrom=nineteen", "yearFrom must be a year"},
        {"/api/browse/albums?yearTo=0", "yearTo must be a year"},
        {"/api/browse/albums?yearFrom=2010&yearTo=2000", "must not be after"},
        {"/api/browse/albums?limit=0", "limit must be"},
        {"/api/browse/artists?limit=201", "limit must be"},
        {"/api/browse/genres?limit=ten", "limit must be"},
        {"/api/browse/artists?limit=-3", "limit must be"},
        {"/api/browse/albums?cursor=not-a-cursor", "not one this list"},
        {"/api/browse/albums?cursor=%7B%7D", "not one this list"},
        {"/api/browse/albums?cursor=" + misshapen, "not one this list"},
        {"/api/browse/albums?cursor=" + stale, "expired"},
        // A cursor of one list does not continue another.
        {"/api/browse/albums?sort=year&cursor=" + albums["next"].get<std::string>(), "another list"},
        {"/api/browse/albums?type=ep&cursor=" + albums["next"].get<std::string>(), "another list"},
        {"/api/browse/albums?cursor=" + artists["next"].get<std::string>(), "another list"},
        {"/api/browse/genres?cursor=" + artists["next"].get<std::string>(), "another list"},
    };
    for (const auto& [target, message] : cases) {
        auto reply = client().get(target);
        EXPECT_EQ(reply.status, 400) << target;
        // An answer without "error" reads as an empty string, so it fails the search instead of
        // throwing.
        EXPECT_NE(reply.json().value("error", std::string()).find(message), std::string::npos)
            << target << ": " << reply.body;
    }
    // The good cursor still works after all that.
    EXPECT_EQ(client().get("/api/browse/albums?limit=2&cursor=" + albums["next"].get<std::string>()).status, 200);
}

}  // namespace
}  // namespace orvel::catalogue::testing
