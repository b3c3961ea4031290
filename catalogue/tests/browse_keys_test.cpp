/*
 * Checks how names become sort keys and how an index letter is read back from a key. The first
 * test sends a table of names through sort_key_of and hands each result to index_letter_of; the
 * second compares keys as plain strings, so byte order alone has to give the order.
 */
#include "catalogue/src/catalogue/browse_keys.h"

#include <gtest/gtest.h>

namespace orvel::catalogue {
namespace {

TEST(BrowseKeysTest, NamesAreFiledWhereAReaderLooksForThem) {
    struct Case {
        const char* name;
        const char* sort_name;
        const char* key;
        const char* letter;
    };
    // A given sort name wins and keeps its article. Digits, bare punctuation, an empty name and
    // Han characters get a leading "#". Latin accents fold away, but Ё stays a letter of its own.
    const Case cases[] = {
        {"The Beatles", "Beatles, The", "beatles, the", "B"},
        {"The Beatles", "", "beatles", "B"},  // no sort name: the article is passed over
        {"The", "", "the", "T"},              // a name that is only the article keeps it
        {"Theatre of Tragedy", "", "theatre of tragedy", "T"},
        {"Émile Simon", "", "emile simon", "E"},
        {"Björk", "", "bjork", "B"},
        {"Straße", "", "strasse", "S"},
        {"Łódź Orchestra", "", "lodz orchestra", "L"},
        {"  miles davis ", "Davis, Miles", "davis, miles", "D"},
        {"...And You Will Know Us", "", "and you will know us", "A"},
        {"'Til Tuesday", "", "til tuesday", "T"},
        {"2Pac", "", "#2pac", "#"},
        {"!!!", "", "#!!!", "#"},
        {"", "", "#", "#"},
        {"Кино", "", "кино", "К"},
        {"Ёлка", "", "ёлка", "Ё"},
        {"Ωmega", "", "ωmega", "Ω"},
        {"坂本龍一", "", "#坂本龍一", "#"},
    };
    for (const auto& c : cases) {
        auto key = sort_key_of(c.name, c.sort_name);
        EXPECT_EQ(key, c.key) << c.name;
        EXPECT_EQ(index_letter_of(key), c.letter) << c.name;
    }
}

TEST(BrowseKeysTest, HashNamesComeFirstAndLettersStartWhereTheirNamesDo) {
    // "#" before every letter, and a letter's first key before every name filed under it.
    EXPECT_LT(sort_key_of("2Pac"), sort_key_of("ABBA"));
    // "~" is a higher byte than "a", so only the "#" prefix brings this name forward.
    EXPECT_LT(sort_key_of("~~~"), sort_key_of("Aaliyah"));
    EXPECT_LT(sort_key_of("Zz Top"), sort_key_of("Кино"));
    EXPECT_LE(first_key_of_letter("B"), sort_key_of("B"));
    EXPECT_LT(first_key_of_letter("B"), sort_key_of("Beatles, The"));
    EXPECT_GT(first_key_of_letter("B"), sort_key_of("Azure Ray"));
    EXPECT_LE(first_key_of_letter("К"), sort_key_of("Кино"));
    EXPECT_EQ(first_key_of_letter("#"), "#");
}

}  // namespace
}  // namespace orvel::catalogue
