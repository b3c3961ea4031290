// The pure parts of the Subsonic API: the XML form of an answer, argument reading and clamping,
// credentials, timed lyrics, the artist index, and the forwarder's pauses.
#include "catalogue/src/listens/listenbrainz.h"
#include "catalogue/src/subsonic/args.h"
#include "catalogue/src/subsonic/artist_index.h"
#include "catalogue/src/subsonic/auth.h"
#include "catalogue/src/subsonic/lyrics_lines.h"
#include "catalogue/src/subsonic/response.h"

#include <gtest/gtest.h>

namespace orvel::catalogue::subsonic {
namespace {

// Reads the arguments from an encoded query string, so the cases below go through the decoding as
// well.
MethodArgs args_of(std::string_view query) {
    MethodArgs args;
    args.add_encoded(query);
    return args;
}

TEST(SubsonicXml, ScalarsAreAttributesObjectsAndArraysAreElementsValueIsText) {
    // The null disappears. "biography" is a plain string but becomes an element, not an attribute,
    // and its control character, which XML 1.0 does not allow, becomes a blank: hence the two
    // blanks in the expected text. "value" turns into the text of its line.
    Json node{{"name", "A & B \"quoted\" <x>"},
              {"count", 3},
              {"synced", true},
              {"missing", nullptr},
              {"biography", "Born\x01 somewhere"},
              {"replayGain", {{"trackGain", -1.5}}},
              {"line", Json::array({Json{{"start", 0}, {"value", "first"}}, Json{{"value", "second"}}})},
              {"versions", Json::array({1, 2})}};
    // Attributes and child elements come in the alphabetical order of their keys, not in the order
    // written above. An array repeats its element once for each item, for plain numbers too.
    EXPECT_EQ(xml_element("x", node),
              "<x count=\"3\" name=\"A &amp; B &quot;quoted&quot; &lt;x&gt;\" synced=\"true\">"
              "<biography>Born  somewhere</biography><line start=\"0\">first</line><line>second</line>"
              "<replayGain trackGain=\"-1.5\"/><versions>1</versions><versions>2</versions></x>");
    EXPECT_EQ(xml_element("empty", Json::object()), "<empty/>");
}

TEST(SubsonicEnvelope, OkAndFailureInBothForms) {
    // The payload is merged into the envelope, so "license" stands beside "status" and not below a
    // key of its own.
    auto ok = Json::parse(render_ok(Json{{"license", {{"valid", true}}}}, Format::json, "9.9"));
    auto& body = ok["subsonic-response"];
    EXPECT_EQ(body["status"], "ok");
    EXPECT_EQ(body["version"], "1.16.1");
    EXPECT_EQ(body["serverVersion"], "9.9");
    EXPECT_EQ(body["openSubsonic"], true);
    EXPECT_EQ(body["license"]["valid"], true);
    auto failed = render_failure({kNotFound, "Album not found"}, Format::xml, "9.9");
    // The beginning is compared literally and the status and error are looked up with find, so the
    // order of the remaining attributes is left open.
    EXPECT_TRUE(
        failed.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><subsonic-response "
                           "xmlns=\"http://subsonic.org/restapi\" openSubsonic=\"true\""));
    EXPECT_NE(failed.find("status=\"failed\""), std::string::npos);
    EXPECT_NE(failed.find("<error code=\"70\" message=\"Album not found\"/>"), std::string::npos);
    // jsonp selects the JSON form, and a name that is not known falls back to XML.
    EXPECT_EQ(format_named("json"), Format::json);
    EXPECT_EQ(format_named("jsonp"), Format::json);
    EXPECT_EQ(format_named("xml"), Format::xml);
    EXPECT_EQ(format_named("anything"), Format::xml);
}

TEST(SubsonicArgs, DecodedInOrderWithRepeatsKept) {
    // "+" and "%21" are decoded to a blank and "!". "flag" without an equals sign reads the same
    // as "empty=", and the pair without a name at the end must not disturb the others.
    auto args = args_of("songId=1&name=Road+trip%21&songId=2&empty=&flag&=x");
    EXPECT_EQ(args.all("songId"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(args.get("name"), "Road trip!");
    EXPECT_EQ(args.get("empty"), "");
    EXPECT_EQ(args.get("flag"), "");
    EXPECT_FALSE(args.has("other"));
}

TEST(SubsonicArgs, CountsAreClampedAndNonNumbersRefused) {
    struct Case {
        const char* query;
        std::optional<std::int64_t> expected;  // nothing: refused with error 10
    };
    // Absent or empty gives the default of 10. A number outside the range is moved to the nearer
    // end, even when it is too long for 64 bits: its sign then decides between 500 and 0. The
    // whole text must be a number, so a trailing letter, a leading blank or a lone minus is
    // refused.
    const Case cases[] = {
        {"", 10},
        {"size=", 10},
        {"size=7", 7},
        {"size=0", 0},
        {"size=501", 500},
        {"size=99999999999999999999999999", 500},
        {"size=-3", 0},
        {"size=-99999999999999999999999999", 0},
        {"size=ten", std::nullopt},
        {"size=5x", std::nullopt},
        {"size= 5", std::nullopt},
        {"size=-", std::nullopt},
    };
    for (const auto& c : cases) {
        // The last three arguments are the default, the lowest and the highest value.
        auto value = clamped_int(args_of(c.query), "size", 10, 0, 500);
        if (c.expected) {
            // The variant holds a number or a failure. The check has to stop the test, because
            // std::get throws on the wrong one.
            ASSERT_TRUE(std::holds_alternative<std::int64_t>(value)) << c.query;
            EXPECT_EQ(std::get<std::int64_t>(value), *c.expected) << c.query;
        } else {
            ASSERT_TRUE(std::holds_alternative<Failure>(value)) << c.query;
            EXPECT_EQ(std::get<Failure>(value).code, kMissingParameter) << c.query;
        }
    }
}

TEST(SubsonicAuth, EachMechanismAndConflict) {
    struct Case {
        const char* query;
        int failure;  // 0: accepted
    };
    // Conflicts are found before anything else: a token together with a password is a conflict,
    // and without the password it is a token that is not supported. An empty key counts as an
    // invalid key, not as a missing parameter. A password whose hex form is broken, by an odd
    // digit count or by letters that are not hex, is reported as wrong credentials.
    const Case cases[] = {
        {"apiKey=k", 0},
        {"u=ann&p=secret", 0},
        {"u=ann&p=enc:736563726574", 0},
        {"apiKey=k&u=ann", kConflictingMechanisms},
        {"apiKey=k&p=x", kConflictingMechanisms},
        {"u=ann&t=abc&s=salt&p=x", kConflictingMechanisms},
        {"u=ann&t=abc&s=salt", kTokenNotSupported},
        {"u=ann&s=salt", kTokenNotSupported},
        {"apiKey=", kInvalidApiKey},
        {"", kMissingParameter},
        {"u=ann", kMissingParameter},
        {"p=secret", kMissingParameter},
        {"u=ann&p=enc:7", kWrongCredentials},
        {"u=ann&p=enc:zz", kWrongCredentials},
    };
    for (const auto& c : cases) {
        // The arguments are all that is passed in, so accepted here means well formed, not that
        // the account exists.
        auto read = read_credentials(args_of(c.query));
        if (c.failure == 0) {
            EXPECT_TRUE(std::holds_alternative<Credentials>(read)) << c.query;
        } else {
            ASSERT_TRUE(std::holds_alternative<Failure>(read)) << c.query;
            EXPECT_EQ(std::get<Failure>(read).code, c.failure) << c.query;
        }
    }
    // Two variants are nested: credentials or failure outside, the kind of credentials inside.
    auto decoded = std::get<Credentials>(read_credentials(args_of("u=ann&p=enc:736563726574")));
    EXPECT_EQ(std::get<PasswordCredentials>(decoded).password, "secret");
    // The prefix with nothing after it is an empty password. It counts at the start of the text
    // only, and the decoded bytes may be UTF-8.
    EXPECT_EQ(decode_password("enc:"), "");
    EXPECT_EQ(decode_password("plain enc:41"), "plain enc:41");
    EXPECT_EQ(decode_password("enc:C3A9"), "\xC3\xA9");
}

TEST(SubsonicLyrics, TimedLinesInMillisecondsSortedWithOffset) {
    // The fraction is read as a decimal, so .5 is 500 ms and .04 is 40 ms; 01:02.04 is 60000 +
    // 2000 + 40 = 62040. A line with two stamps appears twice, and "stray", having no stamp, is
    // dropped once other lines are timed. The offset is reported on its own and not added: "First"
    // stays at 1000.
    auto parsed = parse_lyrics(
        "[ar:Someone]\n[offset:+250]\n[00:10.5]Chorus\r\n[00:01.00]First\n[00:20.123][01:02.04]Again\nstray\n");
    EXPECT_TRUE(parsed.synced);
    EXPECT_EQ(parsed.offset_ms, 250);
    std::vector<std::pair<std::int64_t, std::string>> lines;
    // start_ms is optional and is read without a check, which needs every line of a synced result
    // to have one.
    for (const auto& l : parsed.lines) lines.emplace_back(*l.start_ms, l.text);
    EXPECT_EQ(lines, (std::vector<std::pair<std::int64_t, std::string>>{
                         {1000, "First"}, {10500, "Chorus"}, {20123, "Again"}, {62040, "Again"}}));

    // With no valid stamp the text counts as plain: brackets that hold no time are kept as words,
    // and the blank lines at the end are dropped.
    auto plain = parse_lyrics("Just words\n[not a time]\nmore words\n\n");
    EXPECT_FALSE(plain.synced);
    EXPECT_EQ(plain_lyrics(plain), "Just words\n[not a time]\nmore words");
    EXPECT_EQ(parse_lyrics("[offset:-100]\n[00:00.00]x").offset_ms, -100);
}

// Lines as lyric tools write them: a BOM, spaces between and after the stamps, whole seconds, and words
// timed with stamps of their own, which never reach the line's text.
TEST(SubsonicLyrics, StampsOfEveryKindLeaveOnlyTheWords) {
    // Stamps at the start of a line, with or without blanks between them, each give a timed line.
    // One that comes after words times a word: it is taken out and starts no new line, in square
    // brackets just as in angle ones. Anything that does not read as a time, such as [c] or
    // <1:xx>, stays in the text.
    const std::pair<const char*, std::vector<std::pair<std::int64_t, std::string>>> cases[] = {
        {"\xEF\xBB\xBF[00:01.00] first\r\n", {{1000, "first"}}},
        {"[00:03.00] [00:01.00]  spaced  ", {{1000, "spaced"}, {3000, "spaced"}}},
        {"[00:07] whole\n[0:02.5] short", {{2500, "short"}, {7000, "whole"}}},
        {"[00:01.00]<00:01.00>Hello <00:01.50>world<00:02.00>", {{1000, "Hello world"}}},
        {"[00:01.00]Hello [00:01.50]world", {{1000, "Hello world"}}},
        {"[00:01.00]a <b> [c] <1:xx>", {{1000, "a <b> [c] <1:xx>"}}},
    };
    for (const auto& [body, expected] : cases) {
        auto parsed = parse_lyrics(body);
        EXPECT_TRUE(parsed.synced) << body;
        std::vector<std::pair<std::int64_t, std::string>> lines;
        for (const auto& l : parsed.lines) lines.emplace_back(*l.start_ms, l.text);
        EXPECT_EQ(lines, expected) << body;
    }
    // Blanks and a plus sign around the offset are accepted.
    EXPECT_EQ(parse_lyrics("[offset: +2000 ]\n[00:05.00]x").offset_ms, 2000);
    EXPECT_EQ(plain_lyrics(parse_lyrics("\xEF\xBB\xBFplain\r\nwords")), "plain\nwords");
}

TEST(SubsonicArtistIndex, LeadingArticlesIgnoredAndOthersUnderHash) {
    // "The", "An" and "A" are dropped in any letter case when a blank and another word follow.
    // "The" alone would leave nothing and stays, and "Theory" merely begins with the same letters.
    const std::pair<const char*, const char*> names[] = {
        {"The Beatles", "Beatles"}, {"the xx", "xx"},     {"An Pierlé", "Pierlé"}, {"A Tribe", "Tribe"}, {"The", "The"},
        {"Abba", "Abba"},           {"Theory", "Theory"},
    };
    for (auto [name, sorted] : names) EXPECT_EQ(sort_name(name), sorted) << name;
    // Plain letters are raised to capitals. Digits, letters outside ASCII and an empty name share
    // "#", so every name has a place in the index.
    EXPECT_EQ(index_letter("beatles"), "B");
    EXPECT_EQ(index_letter("2Pac"), "#");
    EXPECT_EQ(index_letter("\xC3\x89mile"), "#");
    EXPECT_EQ(index_letter(""), "#");
}

}  // namespace
}  // namespace orvel::catalogue::subsonic

namespace orvel::catalogue {
namespace {

TEST(ListenBrainzForwarding, PausesGrowToFiveMinutes) {
    using std::chrono::milliseconds;
    // The pause doubles with each attempt: 2^(n-1) seconds, so attempt 9 waits 256. Attempt 10
    // would wait 512 and is held at 300. Attempt 1000 shows that the doubling must be capped
    // before it overflows.
    EXPECT_EQ(retry_pause(1), milliseconds(1000));
    EXPECT_EQ(retry_pause(2), milliseconds(2000));
    EXPECT_EQ(retry_pause(4), milliseconds(8000));
    EXPECT_EQ(retry_pause(9), milliseconds(256000));
    EXPECT_EQ(retry_pause(10), milliseconds(300000));
    EXPECT_EQ(retry_pause(1000), milliseconds(300000));
}

TEST(ListenBrainzForwarding, OneListenIsSingleSeveralAreAnImport) {
    // The second listen has an empty album on purpose, for the last check below.
    QueuedListen a{1, 1700000000, "Song", "Artist", "Album", 61000};
    QueuedListen b{2, 1700000100, "Other", "Artist", "", 1000};
    auto single = submission_body({a});
    EXPECT_EQ(single["listen_type"], "single");
    EXPECT_EQ(single["payload"][0]["listened_at"], 1700000000);
    EXPECT_EQ(single["payload"][0]["track_metadata"]["release_name"], "Album");
    // The duration goes one level deeper than the names, under additional_info.
    EXPECT_EQ(single["payload"][0]["track_metadata"]["additional_info"]["duration_ms"], 61000);
    auto import = submission_body({a, b});
    EXPECT_EQ(import["listen_type"], "import");
    EXPECT_EQ(import["payload"].size(), 2u);
    // An empty album is left out of the body instead of being sent as an empty name.
    EXPECT_FALSE(import["payload"][1]["track_metadata"].contains("release_name"));
}

}  // namespace
}  // namespace orvel::catalogue
