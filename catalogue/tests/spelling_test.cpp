/*
 * Checks that searches forgive small typing mistakes. The first test covers the two building
 * blocks, the distance between two words and the number of edits allowed for a word's length. The
 * others load libraries of different kinds (hand-written, demo and synthetic) into temporary
 * databases and search them through CatalogueReader, with no server between. Throughout, a word
 * that the library knows is taken as typed, and correction is for words it does not know.
 */
#include "catalogue/src/catalogue/spelling.h"

#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/demo/demo_library.h"
#include "catalogue/src/library/loader.h"
#include "catalogue/src/library/synthetic_library.h"
#include "catalogue/src/service.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <set>

namespace orvel::catalogue {
namespace {

TEST(EditDistanceTest, CountsEditsByCharacterAndStopsPastTheBound) {
    struct Case {
        const char* a;
        const char* b;
        int most;
        int edits;
    };
    // The result is exact up to the bound and bound + 1 beyond it. "kitten" to "sitting" takes 3
    // edits, so bound 2 gives 3 and bound 3 gives 3 as well. "ca" to "abc" would take 2 edits if a
    // letter could be put between a swapped pair; that is not allowed, so it lies past the bound
    // of 2.
    const Case cases[] = {
        {"beatles", "beatles", 1, 0}, {"beetles", "beatles", 1, 1},  // a letter for another
        {"vlae", "vale", 1, 1},       {"aurra", "aurora", 1, 1},     // neighbours swapped; a letter missing
        {"auroora", "aurora", 1, 1},  {"rós", "ros", 1, 1},          // one more; an accented letter is one
        {"kitten", "sitting", 2, 3},  {"kitten", "sitting", 3, 3},   // past the bound: bound + 1
        {"ab", "abcd", 1, 2},         {"", "abc", 5, 3},             // lengths far apart
        {"naïve", "naive", 1, 1},     {"Beatles", "beatles", 0, 0},  // ASCII case as the index folds it
        {"ca", "abc", 2, 3},          {"\xff\xfe", "\xff", 1, 1},    // a swapped pair is not edited again; broken UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(edit_distance(c.a, c.b, c.most), c.edits) << c.a << " / " << c.b << " within " << c.most;
    // These are the lengths on either side of each step: 3 characters allow no edit, 4 and 7 allow
    // one, 8 and 20 allow two.
    const std::pair<std::size_t, int> bounds[] = {{3, 0}, {4, 1}, {7, 1}, {8, 2}, {20, 2}};
    for (auto [characters, edits] : bounds) EXPECT_EQ(allowed_edits(characters), edits) << characters;
}

// Keeps the databases a test opens, each in its own folder below a root with a random name, and
// closes and deletes them afterwards.
class TypoSearchTest : public ::testing::Test {
protected:
    // Loads rows into a new database and returns a reference to it. The fixture owns it through a
    // unique_ptr, so the reference stays good when a second library makes the vector grow. The
    // name picks the folder, so two libraries in one test need different names. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    Database& library(const std::string& name, const Json& rows) {
        auto dir = root_ / name;
        EXPECT_TRUE(prepare_data_folder(dir.string()).ok());
        auto db = Database::open(database_path(dir.string()));
        EXPECT_TRUE(db.ok());
        dbs_.push_back(std::move(db).value());
        EXPECT_TRUE(load_library(*dbs_.back(), rows).ok());
        return *dbs_.back();
    }
    // Works like library, but the rows come from the generator instead of a JSON value.
    Database& synthetic(const std::string& name, SyntheticOptions options) {
        auto dir = root_ / name;
        EXPECT_TRUE(prepare_data_folder(dir.string()).ok());
        auto db = Database::open(database_path(dir.string()));
        EXPECT_TRUE(db.ok());
        dbs_.push_back(std::move(db).value());
        EXPECT_TRUE(synthesize_library(*dbs_.back(), options).ok());
        return *dbs_.back();
    }
    // A failed search is recorded as a test failure and gives an empty object. Looking up a list
    // in that gives null, which names turns into an empty vector, so the caller goes on without a
    // crash.
    static Json search(Database& db, const std::string& text) {
        CatalogueReader reader(db, "https://images.test.invalid");
        auto reply = reader.search(text);
        EXPECT_TRUE(reply.ok()) << text << ": " << (reply.ok() ? "" : reply.error().message);
        return reply.ok() ? reply.value() : Json::object();
    }
    // Collects one field in reply order, so a test can compare the ranking. The field must be a
    // string in every item, or get throws.
    static std::vector<std::string> names(const Json& list, const char* field) {
        std::vector<std::string> out;
        for (const auto& item : list) out.push_back(item[field].get<std::string>());
        return out;
    }
    void TearDown() override {
        // The databases go first, so that no file is still open when the folder is removed.
        dbs_.clear();
        std::filesystem::remove_all(root_);
    }

    std::vector<std::unique_ptr<Database>> dbs_;
    std::filesystem::path root_ =
        std::filesystem::temp_directory_path() / ("orvel-spelling-test-" + std::to_string(std::random_device{}()));
};

// "Beatles" is an artist and "Beetles" a word in a title, one letter apart, which lets the tests
// tell a correction from a match as typed. The Beetles track has popularity 1 against 90 and 80,
// so popularity cannot explain it coming first. The accented names check that plain letters find
// them.
Json small_library() {
    auto track = [](const char* title, const char* artist, int popularity) {
        return Json{{"title", title}, {"artists", {artist}}, {"durationMs", 1000}, {"popularity", popularity}};
    };
    return Json{{"artists",
                 {{{"key", "beatles"}, {"name", "The Beatles"}},
                  {{"key", "gardeners"}, {"name", "The Gardeners"}},
                  {{"key", "sigur"}, {"name", "Sigur Rós"}}}},
                {"releases",
                 {{{"title", "Yesterday and Today"},
                   {"artists", {"beatles"}},
                   {"tracks", {track("Yesterday", "beatles", 90), track("Help", "beatles", 80)}}},
                  {{"title", "Small Things"},
                   {"artists", {"gardeners"}},
                   {"tracks", {track("Beetles in the Grass", "gardeners", 1), track("Moss", "gardeners", 5)}}},
                  {{"title", "Takk"},
                   {"artists", {"sigur"}},
                   {"tracks", {track("Hoppipolla", "sigur", 70), track("Glósóli", "sigur", 60)}}}}}};
}

TEST_F(TypoSearchTest, AMisspeltWordFindsTheNearestWordsAfterEveryMatchAsTyped) {
    auto& db = library("small", small_library());
    struct Case {
        const char* query;
        const char* list;
        const char* field;
        std::vector<std::string> first;  // the reply's list begins with these, in this order
    };
    // "beatels" has seven letters and so one edit: swapping two letters gives "beatles", while
    // "beetles" would take two. "hoppiploa" has nine letters and needs both its edits, a swap and
    // a missing l. "glosoil" is one swap from "glosoli", so the accents must be folded before
    // words are compared, or they would cost edits too. "mos" is too short for an edit and finds
    // "Moss" as a prefix.
    const Case cases[] = {
        // "beetles" is a word of the library: it is taken as typed. Spelt so by no title, it is a slip.
        {"beetles", "tracks", "name", {"Beetles in the Grass"}},
        {"beatels", "artists", "name", {"The Beatles"}},
        {"beatels", "tracks", "name", {"Yesterday", "Help"}},
        {"the beatels", "artists", "name", {"The Beatles"}},
        {"yestreday", "tracks", "name", {"Yesterday"}},
        {"sigru ros", "artists", "name", {"Sigur Rós"}},
        {"hoppiploa", "tracks", "name", {"Hoppipolla"}},
        {"glosoil", "tracks", "name", {"Glósóli"}},
        // A word typed right takes no correction, and a short one none either.
        {"beatles", "tracks", "name", {"Yesterday", "Help"}},
        {"mos", "tracks", "name", {"Moss"}},
    };
    for (const auto& c : cases) {
        auto found = names(search(db, c.query)[c.list], c.field);
        // Guards the range below, which would otherwise run past the end. Only the beginning of
        // the list is compared, so later results are left open.
        ASSERT_GE(found.size(), c.first.size()) << c.query << " in " << c.list;
        EXPECT_EQ(std::vector<std::string>(found.begin(), found.begin() + static_cast<long>(c.first.size())), c.first)
            << c.query << " in " << c.list;
    }
    // With correction the Beetles track would be a third result.
    EXPECT_EQ(names(search(db, "beatles")["tracks"], "name").size(), 2u) << "a word spelt right stays as typed";
    EXPECT_EQ(names(search(db, "beetles")["tracks"], "name").size(), 1u) << "a word of the library stays as typed";
    EXPECT_TRUE(search(db, "xqzzyv")["tracks"].empty());
}

TEST_F(TypoSearchTest, TheDemoForgivesSlipsInItsArtistsNames) {
    auto& db = library("demo", demo_plan(false, "https://images.test.invalid").library);
    // Each slip is one edit: a missing o, then two swaps. "vlae" has four letters, the shortest
    // length that allows an edit.
    const std::pair<const char*, const char*> cases[] = {
        {"aurra vale", "Aurora Vale"},
        {"aurora vlae", "Aurora Vale"},
        {"aruora", "Aurora Vale"},
    };
    for (auto [query, artist] : cases) {
        auto found = names(search(db, query)["artists"], "name");
        ASSERT_FALSE(found.empty()) << query;
        EXPECT_EQ(found.front(), artist) << query;
    }
}

// The words of a name without its punctuation: "Night, Life & Love" and "Night Life Love" are one
// answer to a search.
std::string bare_words(const std::string& name) {
    // "Night, Life & Love" becomes "night life love": letters and digits are kept in lower case,
    // and a run of anything else becomes one blank, since a blank is added only after a character
    // that is not one.
    std::string out;
    for (char c : name) {
        // isalnum and tolower need a value in the range of unsigned char. Bytes from 0x80 up
        // belong to UTF-8 characters and count as letters.
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || u >= 0x80)
            out += static_cast<char>(std::tolower(u));
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

TEST_F(TypoSearchTest, ArtistsOfALargeLibraryAreFoundFirstWithTwoLettersSwapped) {
    // Every artist of a synthetic library whose longest word (five ASCII letters or more) is typed with its
    // second and third letters swapped, where that does not make another word of the library.
    auto& db = synthetic("synthetic", {.tracks = 20000, .albums = 2000, .seed = 7});
    // All words the library knows. A swap that lands on one of them would be taken as typed and
    // could rightly find another artist first.
    std::set<std::string> words;
    {
        auto q = db.query("SELECT word FROM search_words");
        ASSERT_TRUE(q.ok());
        while (q->step().value()) words.insert(q->text(0));
    }
    auto q = db.query("SELECT name FROM artists ORDER BY id LIMIT 300");
    ASSERT_TRUE(q.ok());
    int tried = 0;
    while (q->step().value()) {
        auto name = q->text(0);
        std::vector<std::string> parts;
        // Splits at blanks. For "Night Life", start goes from 0 to 6 and then to 11, which is past
        // the size of 10 and ends the loop; the min turns "no more blanks" into the end of the
        // name.
        for (std::size_t start = 0; start <= name.size();) {
            auto end = std::min(name.find(' ', start), name.size());
            parts.push_back(name.substr(start, end - start));
            start = end + 1;
        }
        // Points into parts, so writing through it later changes that word of the query. Of
        // several equally long words the first is taken.
        auto longest = std::max_element(parts.begin(), parts.end(),
                                        [](const auto& a, const auto& b) { return a.size() < b.size(); });
        std::string word = *longest;
        bool ascii_letters = std::all_of(word.begin(), word.end(), [](char c) { return std::isalpha(c) != 0; });
        // The swap moves single bytes and would break a UTF-8 character, so words with anything
        // but letters are skipped.
        if (word.size() < 5 || !ascii_letters) continue;
        std::swap(word[1], word[2]);
        // Skips words that the swap leaves the same, such as "Goose" with its two equal letters,
        // and swaps that give a word the library has.
        if (bare_words(word) == bare_words(*longest) || words.count(bare_words(word))) continue;
        *longest = word;
        std::string query;
        for (const auto& part : parts) query += (query.empty() ? "" : " ") + part;
        ++tried;
        auto found = names(search(db, query)["artists"], "name");
        ASSERT_FALSE(found.empty()) << query << " should find " << name;
        EXPECT_EQ(bare_words(found.front()), bare_words(name)) << query;
    }
    // Makes sure that the skipping above has not left the test with almost nothing to check out of
    // at most 300 artists.
    EXPECT_GT(tried, 100);
}

}  // namespace
}  // namespace orvel::catalogue
