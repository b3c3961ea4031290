/*
 * Checks the string handling beneath requests: percent decoding, query lookup, header names and
 * query escaping.
 */
#include "common/http/message.h"

#include <gtest/gtest.h>

using namespace orvel::http;

// An escape needs two hex digits, so "%zz" and the cut-off "%4" stay as they are. A plus becomes a
// space only when the flag is set.
TEST(PercentDecode, DecodesValidEscapesAndKeepsBrokenOnes) {
    struct Case {
        const char* in;
        bool plus;
        const char* out;
    } cases[] = {
        {"/api/a%20b", false, "/api/a b"},
        {"a+b", false, "a+b"},
        {"a+b", true, "a b"},
        {"%2Fx%2f", false, "/x/"},
        {"100%", false, "100%"},
        {"%zz%4", false, "%zz%4"},
        {"%E2%9C%93", false, "\xE2\x9C\x93"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode(c.in, c.plus), c.out) << c.in;
}

TEST(QueryValue, FindsFirstDecodedValue) {
    Request r;
    r.raw_query = "q=hello+world&id=1&q=second&flag&x=%26";
    EXPECT_EQ(r.query_value("q"), "hello world");
    EXPECT_EQ(r.query_value("id"), "1");
    // A key without "=" yields an empty string, which differs from the missing key's empty result
    // below.
    EXPECT_EQ(r.query_value("flag"), "");
    EXPECT_EQ(r.query_value("x"), "&");
    EXPECT_FALSE(r.query_value("missing"));
}

TEST(Headers, NamesAreCaseInsensitiveAndSetReplacesAll) {
    Headers h;
    h.add("X-Test", "1");
    h.add("x-test", "2");
    EXPECT_EQ(h.get_all("X-TEST").size(), 2u);
    h.set("X-Test", "3");
    EXPECT_EQ(h.get_all("x-test"), std::vector<std::string>{"3"});
    h.remove("X-TEST");
    EXPECT_FALSE(h.has("x-test"));
}

TEST(QueryEscape, EscapesReservedBytes) {
    // The last letter is two bytes in UTF-8, and each is escaped separately as %C3 and %A9.
    EXPECT_EQ(query_escape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(query_escape("A-z_0.~"), "A-z_0.~");
}
