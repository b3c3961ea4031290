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

}  // namespace
}  // namespace orvel::catalogue
