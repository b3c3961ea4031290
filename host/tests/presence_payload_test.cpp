// The bytes the host puts on Discord's socket: frame layout and the exact JSON of each payload.
#include "host/discord/frame.h"
#include "host/discord/payload.h"
#include "host/discord/text_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>

namespace orvel::discord {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

// 1,700,000,000.4 s after the epoch.
const system_clock::time_point fixed_now{nanoseconds(1'700'000'000'400'000'000)};
// Fixed, like the clock value above, so that the expected JSON can be written out as constant
// text.
constexpr std::int64_t pid = 4242;

// The payload is 0x0102 = 258 bytes long, so its length must appear as 02 01 00 00. The four
// opcode bytes all differ, so any swapped order shows.
TEST(PresenceFrame, HeaderIsLittleEndianOpcodeAndLength) {
    const std::string payload(0x0102, 'x');
    const std::string frame = encode_frame(0x04030201, payload);
    ASSERT_EQ(frame.size(), 8 + payload.size());
    // The explicit size is needed because the literal contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(frame.substr(0, 8), std::string("\x01\x02\x03\x04\x02\x01\x00\x00", 8));
    EXPECT_EQ(frame.substr(8), payload);

    const auto header = decode_frame_header(frame.substr(0, 8));
    EXPECT_EQ(header.opcode, 0x04030201u);
    EXPECT_EQ(header.length, 0x0102u);
    // The highest length must come back as an unsigned value; bytes read as signed chars and
    // widened would spoil it.
    EXPECT_EQ(decode_frame_header(std::string("\x00\x00\x00\x00\xff\xff\xff\xff", 8)).length, 0xffffffffu);
}

// The activity's values stand in the order title, artist, length and elapsed time in seconds,
// image, button label, button address.
struct PublishCase {
    const char* name;
    Activity activity;
    const char* expected;
};

class PublishPayload : public ::testing::TestWithParam<PublishCase> {};

// Compares the whole text, so key order, the absence of spaces and the unescaped UTF-8 letters all
// count, not only the values.
TEST_P(PublishPayload, EncodesCompactlyWithSortedKeys) {
    auto payload = set_activity_payload(GetParam().activity, fixed_now, pid);
    ASSERT_TRUE(payload.ok()) << payload.error().message;
    auto text = encode_payload(*payload);
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, GetParam().expected);
}

// With the clock at 1,700,000,000.4 s and 50 of 200 s played, start is 1,699,999,950 and end is
// 1,700,000,150, in whole seconds; the nonce keeps the fraction. A missing image leaves an empty
// assets object, while a missing label or address drops the buttons key altogether. The last case
// has empty texts, padded to two blanks, and zero times, so start equals end. Its blanks sit in
// ordinary literals because a raw string would not process the escapes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublishPayload,
    ::testing::Values(
        PublishCase{
            "Full",
            {"Déjà \"Vu\"", "Artist", 200, 50, "https://img.example/a.jpg", "Listen", "https://orvel.example/t/1"},
            R"({"args":{"activity":{"assets":{"large_image":"https://img.example/a.jpg"},)"
            R"("buttons":[{"label":"Listen","url":"https://orvel.example/t/1"}],"details":"Déjà \"Vu\"",)"
            R"("instance":true,"state":"Artist","timestamps":{"end":1700000150,"start":1699999950},"type":2},)"
            R"("pid":4242},"cmd":"SET_ACTIVITY","nonce":"1700000000400000000"})"},
        PublishCase{
            "NoImage",
            {"Song", "Artist", 200, 50, "", "Listen", "https://orvel.example/t/1"},
            R"({"args":{"activity":{"assets":{},"buttons":[{"label":"Listen","url":"https://orvel.example/t/1"}],)"
            R"("details":"Song","instance":true,"state":"Artist","timestamps":{"end":1700000150,)"
            R"("start":1699999950},"type":2},"pid":4242},"cmd":"SET_ACTIVITY","nonce":"1700000000400000000"})"},
        PublishCase{"NoButtonLabel",
                    {"Song", "Artist", 200, 50, "img", "", "https://orvel.example/t/1"},
                    R"({"args":{"activity":{"assets":{"large_image":"img"},"details":"Song","instance":true,)"
                    R"("state":"Artist","timestamps":{"end":1700000150,"start":1699999950},"type":2},"pid":4242},)"
                    R"("cmd":"SET_ACTIVITY","nonce":"1700000000400000000"})"},
        PublishCase{"NoButtonAddress",
                    {"", "", 0, 0, "img", "Listen", ""},
                    R"({"args":{"activity":{"assets":{"large_image":"img"},"details":")"
                    "\u2800\u2800"
                    R"(","instance":true,)"
                    R"("state":")"
                    "\u2800\u2800"
                    R"(","timestamps":{"end":1700000000,"start":1700000000},"type":2},)"
                    R"("pid":4242},"cmd":"SET_ACTIVITY","nonce":"1700000000400000000"})"}),
    [](const auto& info) { return std::string(info.param.name); });

std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// U+2800 is one character that shows as nothing but takes three bytes in UTF-8, so padding must be
// counted in characters, not bytes.
const std::string blank = "\u2800";
const std::string ellipsis = "\u2026";

// Discord refuses the whole activity over one text out of bounds, so each is cut or padded to fit.
TEST(PresencePayload, TextsAreFittedToDiscordsLimits) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // The bounds are 2 and 128 characters, counted as code points. At 129 the text keeps 127 and
    // the ellipsis becomes the 128th. In the mixed case 126 letters, one two-byte character and
    // two four-byte ones also make 129, so the cut falls right after the two-byte one. 128
    // two-byte characters are 256 bytes and still pass whole.
    const Case text_cases[] = {
        {"empty", "", blank + blank},
        {"one character", "X", "X" + blank},
        {"one two-byte character", "\u00e9", "\u00e9" + blank},
        {"two characters", "XY", "XY"},
        {"128 characters", repeat("a", 128), repeat("a", 128)},
        {"129 characters", repeat("a", 129), repeat("a", 127) + ellipsis},
        {"128 two-byte characters", repeat("\u00e9", 128), repeat("\u00e9", 128)},
        {"multi-byte characters at the cut", repeat("a", 126) + "\u00e9" + "\U0001F3B5\U0001F3B5",
         repeat("a", 126) + "\u00e9" + ellipsis},
        {"four-byte characters only", repeat("\U0001F3B5", 200), repeat("\U0001F3B5", 127) + ellipsis},
    };
    for (const auto& c : text_cases) {
        // The same text goes in as title and as artist, since details and state are fitted alike.
        Activity activity{c.text, c.text, 1, 0, "img", "Listen", "https://orvel.example/t/1"};
        auto payload = set_activity_payload(activity, fixed_now, pid);
        ASSERT_TRUE(payload.ok()) << c.name;
        const auto& sent = (*payload)["args"]["activity"];
        EXPECT_EQ(sent["details"], c.shown) << c.name;
        EXPECT_EQ(sent["state"], c.shown) << c.name;
        EXPECT_TRUE(encode_payload(*payload).ok()) << c.name << ": a cut inside a character is not UTF-8";
    }

    // Labels have an upper bound of 32 characters, so 33 become 31 and an ellipsis. Unlike the
    // texts above, a single character is not padded.
    const Case label_cases[] = {
        {"one character", "X", "X"},
        {"32 characters", repeat("b", 32), repeat("b", 32)},
        {"33 characters", repeat("b", 33), repeat("b", 31) + ellipsis},
        {"long multi-byte label", repeat("\u03a9", 40), repeat("\u03a9", 31) + ellipsis},
    };
    for (const auto& c : label_cases) {
        Activity activity{"Song", "Artist", 1, 0, "img", c.text, "https://orvel.example/t/1"};
        auto payload = set_activity_payload(activity, fixed_now, pid);
        ASSERT_TRUE(payload.ok()) << c.name;
        EXPECT_EQ((*payload)["args"]["activity"]["buttons"][0]["label"], c.shown) << c.name;
    }
}

// Either sign is enough for an error: an ERROR event, even with null data, or a code inside data
// without any event. A null event with ordinary data is a success and gives no value. A missing
// code is shown as a question mark.
TEST(PresencePayload, DiscordsErrorAnswersAreRecognised) {
    using nlohmann::json;
    struct Case {
        const char* name;
        json reply;
        std::optional<std::string> error;
    } cases[] = {
        {"error event", json::parse(R"({"cmd":"SET_ACTIVITY","evt":"ERROR","data":{"code":4000,"message":"bad"}})"),
         "code 4000: bad"},
        {"error event without data", json::parse(R"({"cmd":"SET_ACTIVITY","evt":"ERROR","data":null})"), "code ?"},
        {"code without event", json::parse(R"({"cmd":"SET_ACTIVITY","data":{"code":1000}})"), "code 1000"},
        {"long message", json{{"evt", "ERROR"}, {"data", {{"code", 4000}, {"message", repeat("m", 400)}}}},
         "code 4000: " + repeat("m", 288) + ellipsis},
        {"accepted activity", json::parse(R"({"cmd":"SET_ACTIVITY","evt":null,"data":{"details":"Song"}})"),
         std::nullopt},
        {"handshake", json::parse(R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(reply_error(c.reply), c.error) << c.name;
}

TEST(PresencePayload, HandshakeAndClear) {
    EXPECT_EQ(encode_payload(handshake_payload("1234567890123456789")).value(),
              R"({"client_id":"1234567890123456789","v":1})");
    // Clearing keeps the activity key and sets it to null, and it names the same process as the
    // publishing payload does.
    EXPECT_EQ(encode_payload(clear_activity_payload(fixed_now, pid)).value(),
              R"({"args":{"activity":null,"pid":4242},"cmd":"SET_ACTIVITY","nonce":"1700000000400000000"})");
}

TEST(PresencePayload, NonceIsDecimalNanosecondsOfTheClock) {
    const std::string nonce = nonce_at(system_clock::now());
    EXPECT_EQ(nonce.size(), 19u);  // true from 2001 to 2286
    // Finding no character outside the digits also rules out a sign, a decimal point or an
    // exponent.
    EXPECT_EQ(nonce.find_first_not_of("0123456789"), std::string::npos) << nonce;
}

// The end time needs start plus length and the start time needs now minus elapsed. The largest
// length overflows the first, and subtracting the smallest elapsed value overflows the second.
// Both must come back as an error, not as a wrapped number.
TEST(PresencePayload, RefusesTimesThatDoNotFit) {
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    constexpr auto small = std::numeric_limits<std::int64_t>::min();
    for (auto [length, elapsed] : {std::pair{big, std::int64_t{0}}, std::pair{std::int64_t{0}, small}}) {
        auto payload = set_activity_payload(Activity{"Song", "Artist", length, elapsed, "", "", ""}, fixed_now, pid);
        ASSERT_FALSE(payload.ok()) << length << " " << elapsed;
        EXPECT_NE(payload.error().message.find("out of range"), std::string::npos) << payload.error().message;
    }
}

// Building the payload succeeds with the bad byte in it; the fault appears at serialising, as a
// returned error and not as an exception. Callers therefore have to check both results.
TEST(PresencePayload, TextThatIsNotUtf8CannotBeEncoded) {
    auto payload = set_activity_payload(Activity{"bad \xff byte", "Artist", 1, 0, "", "", ""}, fixed_now, pid);
    ASSERT_TRUE(payload.ok());
    auto text = encode_payload(*payload);
    ASSERT_FALSE(text.ok());
    EXPECT_NE(text.error().message.find("invalid UTF-8"), std::string::npos) << text.error().message;
}

}  // namespace
}  // namespace orvel::discord
