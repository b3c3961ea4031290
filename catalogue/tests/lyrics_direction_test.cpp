// The reading direction of lyrics: decided from the script of the text's letters, and mended in
// databases whose imports stored every text as left to right.
#include "catalogue/src/storage/migrations.h"
#include "common/text/direction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace orvel::catalogue::testing {
namespace {

TEST(TextDirection, FollowsTheScriptOfMostLetters) {
    struct Case {
        const char* label;
        std::string text;
        bool right_to_left;
    };
    const std::vector<Case> cases = {
        {"Arabic", "[00:01.00] يا ليل يا عين\n[00:04.00] قلبي معك", true},
        {"Hebrew", "[00:01.00] שלום עולם\n[00:03.50] לילה טוב", true},
        {"Persian", "[00:02.00] دلم برای تو تنگ شده", true},
        {"Urdu", "دل دریا سمندروں ڈونگے", true},
        {"Syriac", "ܫܠܡܐ ܥܠܡܐ", true},
        {"Thaana", "ދިވެހިރާއްޖެ", true},
        {"N'Ko", "ߒߞߏ ߞߊ߲", true},
        {"Adlam, beyond the first plane", "𞤀𞤣𞤤𞤢𞤥", true},
        {"Arabic presentation forms", "ﻣﺮﺣﺒﺎ", true},
        {"Latin", "[00:01.00] Hello night\n[00:02.00] Hola noche", false},
        {"Cyrillic", "Привет, ночь", false},
        {"Devanagari", "नमस्ते दुनिया", false},
        {"Han and kana", "夜の歌をうたう", false},
        // Tags and stamps count for nothing: Latin lines under Arabic tags stay left to right, and
        // Hebrew lines under Latin tags and word stamps run right to left.
        {"Arabic tags over Latin lines", "[ar:فيروز]\n[ti:نسم علينا الهوى]\n[00:01.00] Hello my love", false},
        {"Latin tags over Hebrew lines", "[ar:Some Artist]\n[ti:Night Song]\n[00:01.00] <00:01.00>שלום <00:01.50>עולם",
         true},
        {"mostly Arabic with an English line", "[00:01.00] حبيبي يا نور العين\n[00:03.00] oh baby", true},
        {"mostly English with an Arabic word", "[00:01.00] I call you habibi, حبيبي, every night", false},
        {"digits and punctuation only", "[00:01.00] 1 2 3 ... !!!", false},
        {"empty", "", false},
        {"not UTF-8", std::string("\xff\xfe\xd7\x00", 4), false},
        {"a broken sequence among Hebrew letters", "שלום\xe2\x28 עולם", true},
    };
    for (const auto& c : cases) EXPECT_EQ(runs_right_to_left(c.text), c.right_to_left) << c.label;
}

class DirectionMigrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("orvel-direction-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
        db_ = std::move(Database::open((dir_ / "catalogue.db").string())).value();
    }
    void TearDown() override {
        db_.reset();
        std::filesystem::remove_all(dir_);
    }
    int direction_of(int track_id) {
        auto q = db_->query("SELECT right_to_left FROM lyrics WHERE track_id = ?1");
        EXPECT_TRUE(q.ok());
        q->bind(1, track_id);
        EXPECT_TRUE(q->step().value());
        return static_cast<int>(q->int64(0));
    }
    std::filesystem::path dir_;
    std::unique_ptr<Database> db_;
};

// A database from before the importer decided directions: every imported row says left to right,
// the demo's rows say what their source said.
TEST_F(DirectionMigrationTest, TurnsImportedRightToLeftLyricsAndLeavesTheRest) {
    ASSERT_TRUE(migrate(*db_, 10).ok());
    ASSERT_TRUE(db_->exec("PRAGMA foreign_keys = OFF;"
                          "INSERT INTO lyrics (track_id, body, right_to_left) VALUES"
                          " (1, '[00:01.00] שלום עולם', 0),"
                          " (2, '[00:01.00] يا ليل', 0),"
                          " (3, '[00:01.00] Hello night', 0),"
                          " (4, '[00:01.00] يا ليل', 1);")
                    .ok());
    auto migrated = migrate(*db_);
    ASSERT_TRUE(migrated.ok()) << migrated.error().message;
    EXPECT_EQ(direction_of(1), 1);
    EXPECT_EQ(direction_of(2), 1);
    EXPECT_EQ(direction_of(3), 0);
    EXPECT_EQ(direction_of(4), 1);
}

}  // namespace
}  // namespace orvel::catalogue::testing
