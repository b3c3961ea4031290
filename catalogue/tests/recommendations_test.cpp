// Recommendations follow what the listener sends: the seed track's artists, the artists who share
// releases with them, its genre, and the plays that should not come first.
#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/library/loader.h"
#include "catalogue/src/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>

namespace orvel::catalogue {
namespace {

Json track(const std::string& title, std::vector<std::string> artists, int popularity) {
    return Json{{"title", title}, {"artists", artists}, {"durationMs", 60000}, {"popularity", popularity}};
}

Json release(const std::string& title, const std::string& artist, const std::string& genre, Json tracks) {
    return Json{{"title", title}, {"artists", {artist}}, {"kind", "album"}, {"genre", genre}, {"tracks", tracks}};
}

// Rock: Ash (with a duet with Birch), Cedar. Jazz: Dune, Elm. Birch alone has no genre.
Json library() {
    return Json{
        {"artists",
         {{{"key", "ash"}, {"name", "Ash"}},
          {{"key", "birch"}, {"name", "Birch"}},
          {{"key", "cedar"}, {"name", "Cedar"}},
          {{"key", "dune"}, {"name", "Dune"}},
          {{"key", "elm"}, {"name", "Elm"}}}},
        {"releases",
         {release("Ash One", "ash", "Rock",
                  {track("A1", {"ash"}, 10), track("A2", {"ash"}, 20), track("Duet", {"ash", "birch"}, 5)}),
          release("Birch Alone", "birch", "", {track("B1", {"birch"}, 1)}),
          release("Cedar Songs", "cedar", "rock", {track("C1", {"cedar"}, 2)}),
          release("Dune Nights", "dune", "Jazz", {track("D1", {"dune"}, 50), track("D2", {"dune"}, 40)}),
          release("Elm", "elm", "Jazz", {track("E1", {"elm"}, 99)})}},
    };
}

class RecommendationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        dir_ = std::filesystem::temp_directory_path() / ("orvel-recommendations-test-" + std::to_string(random()));
        ASSERT_TRUE(prepare_data_folder(dir_.string()).ok());
        auto db = Database::open(database_path(dir_.string()));
        ASSERT_TRUE(db.ok()) << db.error().message;
        db_ = std::move(db).value();
        auto loaded = load_library(*db_, library());
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        reader_.emplace(*db_, "https://images.example");
        auto all = reader_->suggestions();
        ASSERT_TRUE(all.ok());
        for (const auto& item : all.value()["items"])
            ids_[item["name"].get<std::string>()] = item["id"].get<std::string>();
        ASSERT_EQ(ids_.size(), 8u);
    }
    void TearDown() override {
        reader_.reset();
        db_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::int64_t id(const std::string& title) { return std::stoll(ids_.at(title)); }

    std::vector<std::string> related(const std::string& seed, const std::vector<std::string>& played = {}) {
        std::vector<std::int64_t> played_ids;
        for (const auto& title : played) played_ids.push_back(id(title));
        auto reply = reader_->related_tracks(ids_.at(seed), played_ids);
        EXPECT_TRUE(reply.ok() && reply.value());
        std::vector<std::string> titles;
        for (const auto& item : (*reply.value())["items"]) titles.push_back(item["name"]);
        return titles;
    }

    std::filesystem::path dir_;
    std::unique_ptr<Database> db_;
    std::optional<CatalogueReader> reader_;
    std::map<std::string, std::string> ids_;
};

TEST_F(RecommendationsTest, SameArtistThenReleasePartnersThenGenreThenPopular) {
    EXPECT_EQ(related("A1"), (std::vector<std::string>{"A2", "Duet", "B1", "C1", "E1", "D1", "D2"}));
    EXPECT_EQ(related("D2"), (std::vector<std::string>{"D1", "E1", "A2", "A1", "Duet", "C1", "B1"}));
    EXPECT_NE(related("A1"), related("D2")) << "different histories give different answers";
}

TEST_F(RecommendationsTest, PlayedTracksComeLastAndUnknownSeedsGiveNothing) {
    EXPECT_EQ(related("A1", {"A2", "E1"}), (std::vector<std::string>{"Duet", "B1", "C1", "D1", "D2", "A2", "E1"}));
    auto unknown = reader_->related_tracks("424242");
    ASSERT_TRUE(unknown.ok());
    EXPECT_FALSE(unknown.value());
    auto garbage = reader_->related_tracks("1 OR 1=1");
    ASSERT_TRUE(garbage.ok());
    EXPECT_FALSE(garbage.value());
}

TEST_F(RecommendationsTest, OpeningSelectionTakesEachArtistsBestBeforeAnySecond) {
    auto reply = reader_->suggestions({id("E1")});
    ASSERT_TRUE(reply.ok());
    std::vector<std::string> titles;
    for (const auto& item : reply.value()["items"]) titles.push_back(item["name"]);
    EXPECT_EQ(titles, (std::vector<std::string>{"D1", "A2", "C1", "B1", "D2", "A1", "Duet", "E1"}));
}

// The ranking of the whole library that the answers must equal, as one full pass over it: the order
// the answers are defined by, however they are read.
const char* kReferenceRelated =
    "WITH seed_artists AS (SELECT artist_id FROM track_artists WHERE track_id = ?1), "
    "partners AS (SELECT aa2.artist_id FROM album_artists aa1 JOIN album_artists aa2 ON aa2.album_id = aa1.album_id "
    "  WHERE aa1.artist_id IN seed_artists UNION SELECT ta2.artist_id FROM track_artists ta1 "
    "  JOIN track_artists ta2 ON ta2.track_id = ta1.track_id WHERE ta1.artist_id IN seed_artists), "
    "played AS (SELECT value AS id FROM json_each(?2)) "
    "SELECT t.id FROM tracks t WHERE t.id != ?1 ORDER BY t.id IN played, "
    "CASE WHEN EXISTS (SELECT 1 FROM track_artists ta WHERE ta.track_id = t.id AND ta.artist_id IN seed_artists) "
    "THEN 0 WHEN EXISTS (SELECT 1 FROM track_artists ta WHERE ta.track_id = t.id AND ta.artist_id IN partners) THEN 1 "
    "WHEN t.genre <> '' AND t.genre = (SELECT genre FROM tracks WHERE id = ?1) COLLATE NOCASE THEN 2 ELSE 3 END, "
    "t.popularity DESC, t.id LIMIT 20";
const char* kReferenceSuggestions =
    "WITH played AS (SELECT value AS id FROM json_each(?2)), "
    "ranked AS (SELECT t.id AS id, ROW_NUMBER() OVER (PARTITION BY (SELECT ta.artist_id FROM track_artists ta "
    "  WHERE ta.track_id = t.id ORDER BY ta.position LIMIT 1) ORDER BY t.popularity DESC, t.id) AS turn FROM tracks t) "
    "SELECT t.id FROM tracks t JOIN ranked r ON r.id = t.id WHERE ?1 = 0 "
    "ORDER BY t.id IN played, r.turn, t.popularity DESC, t.id LIMIT 20";

// A library shaped like a real one, small enough to rank in full: a few prolific artists and many
// small ones, guests on tracks, shared releases, genres in different cases or none, popularity ties.
Json generated_library(std::mt19937& random) {
    const std::vector<std::string> genres = {"Rock", "rock", "Jazz", "", "Folk"};
    Json artists = Json::array(), releases = Json::array();
    for (int a = 0; a < 150; ++a)
        artists.push_back({{"key", "a" + std::to_string(a)}, {"name", "Artist " + std::to_string(a)}});
    auto some_artist = [&] { return "a" + std::to_string(std::min(random() % 150, random() % 150)); };
    for (int r = 0; r < 400; ++r) {
        std::string main = some_artist();
        Json tracks = Json::array();
        for (int n = 1 + static_cast<int>(random() % 8); n > 0; --n) {
            std::vector<std::string> on = {main};
            if (random() % 3 == 0) on.push_back(some_artist());
            if (on.size() == 2 && on[1] == on[0]) on.pop_back();
            tracks.push_back(
                track("T" + std::to_string(r) + "." + std::to_string(n), on, static_cast<int>(random() % 60)));
        }
        Json rel = release("R" + std::to_string(r), main, genres[random() % genres.size()], tracks);
        if (random() % 8 == 0 && some_artist() != main) rel["artists"].push_back(some_artist());
        if (rel["artists"].size() == 2 && rel["artists"][0] == rel["artists"][1]) rel["artists"].erase(1);
        releases.push_back(rel);
    }
    return Json{{"artists", artists}, {"releases", releases}};
}

std::vector<std::int64_t> reference_ids(Database& db, const char* sql, std::int64_t seed,
                                        const std::vector<std::int64_t>& played) {
    auto q = db.query(sql);
    EXPECT_TRUE(q.ok()) << (q.ok() ? "" : q.error().message);
    if (!q) return {};
    std::string played_text = "[";
    for (std::size_t i = 0; i < played.size(); ++i) played_text += (i ? "," : "") + std::to_string(played[i]);
    q->bind(1, seed).bind(2, played_text + "]");
    std::vector<std::int64_t> ids;
    for (;;) {
        auto row = q->step();
        EXPECT_TRUE(row.ok());
        if (!row.ok() || !row.value()) return ids;
        ids.push_back(q->int64(0));
    }
}

std::vector<std::int64_t> item_ids(const Json& reply) {
    std::vector<std::int64_t> ids;
    for (const auto& item : reply["items"]) ids.push_back(std::stoll(item["id"].get<std::string>()));
    return ids;
}

TEST(RecommendationsOfALibraryTest, AnswersEqualARankingOfTheWholeLibrary) {
    std::random_device device;
    auto dir = std::filesystem::temp_directory_path() / ("orvel-recommendations-library-" + std::to_string(device()));
    ASSERT_TRUE(prepare_data_folder(dir.string()).ok());
    {
        auto db = Database::open(database_path(dir.string()));
        ASSERT_TRUE(db.ok()) << db.error().message;
        std::mt19937 random(20270104);
        auto loaded = load_library(**db, generated_library(random));
        ASSERT_TRUE(loaded.ok()) << loaded.error().message;
        ASSERT_GT(loaded->tracks, 1200);
        auto tracks = static_cast<std::int64_t>(loaded->tracks);
        // Read whole and sorted, and (every closeness counted as large) in order of popularity.
        for (int sorted_candidates : {kSortedCandidates, 1}) {
            CatalogueReader reader(**db, "https://images.example", sorted_candidates);
            for (int round = 0; round < 30; ++round) {
                // Histories from none to many, taken from anywhere in the library (the seed too).
                std::vector<std::int64_t> played;
                for (int n = round % 4 == 0 ? 0 : static_cast<int>(random() % 30); n > 0; --n)
                    played.push_back(1 + static_cast<std::int64_t>(random() % tracks));
                auto seed = 1 + static_cast<std::int64_t>(random() % tracks);
                auto related = reader.related_tracks(std::to_string(seed), played);
                ASSERT_TRUE(related.ok() && related.value()) << "seed " << seed;
                EXPECT_EQ(item_ids(*related.value()), reference_ids(**db, kReferenceRelated, seed, played))
                    << "related to " << seed << ", " << played.size() << " played, read whole under "
                    << sorted_candidates;
                auto suggested = reader.suggestions(played);
                ASSERT_TRUE(suggested.ok());
                EXPECT_EQ(item_ids(suggested.value()), reference_ids(**db, kReferenceSuggestions, 0, played))
                    << played.size() << " played";
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace orvel::catalogue
