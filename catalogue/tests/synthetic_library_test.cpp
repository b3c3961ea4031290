/*
 * Generates made-up libraries into throwaway databases and checks them with plain SQL. Each test
 * opens named databases under a random temporary root, fills them through synthesize_library, and
 * reads single integers back through count. The first test looks at the size, the spread and the
 * derived columns of one large library. The second checks that equal options give an equal result
 * and that refused calls add no rows.
 */
#include "catalogue/src/library/synthetic_library.h"
#include "catalogue/src/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

namespace orvel::catalogue {
namespace {

class SyntheticLibraryTest : public ::testing::Test {
protected:
    // The folder has to be prepared before the open, as the database file lives inside it. The
    // checks are EXPECT because ASSERT works only in functions that return void.
    std::unique_ptr<Database> fresh(const std::string& name) {
        auto dir = root_ / name;
        EXPECT_TRUE(prepare_data_folder(dir.string()).ok());
        auto db = Database::open(database_path(dir.string()));
        EXPECT_TRUE(db.ok());
        return std::move(db).value();
    }
    // Reads column 0 of the first row, so the SQL must put its one integer there.
    static std::int64_t count(Database& db, const std::string& sql) {
        auto q = db.query(sql);
        EXPECT_TRUE(q.ok()) << sql;
        EXPECT_TRUE(q->step().ok()) << sql;
        return q->int64(0);
    }
    // The databases are locals of the test body, so they are destroyed before their folder is
    // deleted here.
    void TearDown() override { std::filesystem::remove_all(root_); }

    // A new fixture object is built for each test, so each one gets its own random root and names
    // such as "a" can be used again.
    std::filesystem::path root_ =
        std::filesystem::temp_directory_path() / ("orvel-synthetic-test-" + std::to_string(std::random_device{}()));
};

TEST_F(SyntheticLibraryTest, MakesExactlyTheAskedSizeWithTheSpreadOfARealLibrary) {
    auto db = fresh("a");
    auto summary = synthesize_library(*db, {.tracks = 20000, .albums = 2000, .seed = 7});
    ASSERT_TRUE(summary.ok()) << summary.error().message;
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM tracks"), 20000);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM albums"), 2000);
    EXPECT_EQ(count(*db,
                    "SELECT COUNT(*) FROM albums al WHERE NOT EXISTS (SELECT 1 FROM tracks t WHERE t.album_id = "
                    "al.id)"),
              0);
    // Compilations sit under one Various Artists, and their tracks name other artists.
    EXPECT_GT(count(*db, "SELECT COUNT(*) FROM albums WHERE compilation = 1 AND artist_text = 'Various Artists'"), 20);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM albums WHERE compilation = 1 AND artist_text <> 'Various Artists'"), 0);
    EXPECT_EQ(count(*db,
                    "SELECT COUNT(*) FROM tracks t JOIN albums al ON al.id = t.album_id WHERE al.compilation = 1 "
                    "AND t.artist_text = 'Various Artists'"),
              0);
    // A few artists with many releases, most with few.
    auto most = count(*db, "SELECT MAX(n) FROM (SELECT COUNT(*) AS n FROM album_artists GROUP BY artist_id)");
    // The counts per artist are sorted and half of them skipped: with 9 artists, 9 / 2 = 4 rows
    // are passed over and the fifth is the median. If that is 2, the busiest artist needs at least
    // 20 releases.
    auto median = count(*db,
                        "SELECT n FROM (SELECT COUNT(*) AS n FROM album_artists GROUP BY artist_id ORDER BY n) LIMIT 1 "
                        "OFFSET (SELECT COUNT(DISTINCT artist_id) / 2 FROM album_artists)");
    EXPECT_GE(most, 10 * median);
    for (const char* kind : {"album", "ep", "single"})
        EXPECT_GT(count(*db, std::string("SELECT COUNT(*) FROM albums WHERE kind = '") + kind + "'"), 50) << kind;
    EXPECT_GT(count(*db, "SELECT COUNT(DISTINCT album_id) FROM tracks WHERE disc_number = 2"), 10);
    EXPECT_GT(count(*db, "SELECT COUNT(*) FROM artists WHERE sort_name LIKE '%, The'"), 10);
    EXPECT_GT(count(*db,
                    "SELECT COUNT(*) FROM albums WHERE id IN (SELECT album_id FROM album_genres GROUP BY album_id "
                    "HAVING COUNT(*) > 1)"),
              10);
    EXPECT_GT(count(*db, "SELECT COUNT(*) FROM albums WHERE year IS NULL"), 0);
    EXPECT_GT(count(*db, "SELECT COUNT(DISTINCT index_letter) FROM artists"), 20);
    // Every row is keyed for the library's lists and the search index is filled.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM artists WHERE sort_key IS NULL OR index_letter IS NULL"), 0);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM albums WHERE title_key IS NULL OR artist_key IS NULL OR added_at = 0"),
              0);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM track_search"), 20000);
    // An album with two genres has two link rows and counts once in each genre, so it adds 2 on
    // both sides.
    EXPECT_EQ(count(*db, "SELECT SUM(album_count) FROM genres"), count(*db, "SELECT COUNT(*) FROM album_genres"));
}

TEST_F(SyntheticLibraryTest, TheSameSeedMakesTheSameLibraryAndAFilledCatalogueIsRefused) {
    auto a = fresh("a"), b = fresh("b");
    SyntheticOptions options{.tracks = 3000, .albums = 300, .seed = 11};
    ASSERT_TRUE(synthesize_library(*a, options).ok());
    ASSERT_TRUE(synthesize_library(*b, options).ok());
    // Multiplying by the id ties a title to its row: lengths 5 and 8 on ids 1 and 2 give 5 + 16 =
    // 21, but swapped they give 8 + 10 = 18.
    const char* digest =
        "SELECT SUM(LENGTH(t.title) * t.id + t.play_count + t.disc_number) + SUM(LENGTH(al.title)) FROM tracks t JOIN "
        "albums al ON al.id = t.album_id";
    EXPECT_EQ(count(*a, digest), count(*b, digest));

    // The first database is already filled, so a second run must fail and leave 3000 tracks, not
    // 6000.
    auto again = synthesize_library(*a, options);
    ASSERT_FALSE(again.ok());
    EXPECT_NE(again.error().message.find("already holds"), std::string::npos);
    EXPECT_EQ(count(*a, "SELECT COUNT(*) FROM tracks"), 3000);

    auto c = fresh("c");
    // Twenty albums cannot each get one of ten tracks, and zero albums leave the tracks without a
    // home. Both share one database, since a refusal must leave no albums behind.
    for (auto bad : {SyntheticOptions{.tracks = 10, .albums = 20}, SyntheticOptions{.tracks = 10, .albums = 0}}) {
        auto refused = synthesize_library(*c, bad);
        EXPECT_FALSE(refused.ok());
    }
    EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM albums"), 0);
}

}  // namespace
}  // namespace orvel::catalogue
