// The bytes the host puts on Discord's socket: frame layout and the exact JSON of each payload.
#include "host/discord/frame.h"
#include "host/discord/payload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

namespace orvel::discord {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;

// 1,700,000,000.4 s after the epoch.
const system_clock::time_point fixed_now{nanoseconds(1'700'000'000'400'000'000)};
constexpr std::int64_t pid = 4242;

TEST(PresenceFrame, HeaderIsLittleEndianOpcodeAndLength) {
    const std::string payload(0x0102, 'x');
    const std::string frame = encode_frame(0x04030201, payload);
    ASSERT_EQ(frame.size(), 8 + payload.size());
    EXPECT_EQ(frame.substr(0, 8), std::string("\x01\x02\x03\x04\x02\x01\x00\x00", 8));
    EXPECT_EQ(frame.substr(8), payload);

    const auto header = decode_frame_header(frame.substr(0, 8));
    EXPECT_EQ(header.opcode, 0x04030201u);
    EXPECT_EQ(header.length, 0x0102u);
    EXPECT_EQ(decode_frame_header(std::string("\x00\x00\x00\x00\xff\xff\xff\xff", 8)).length, 0xffffffffu);
}

struct PublishCase {
    const char* name;
    Activity activity;
    const char* expected;
};

class PublishPayload : public ::testing::TestWithParam<PublishCase> {};

TEST_P(PublishPayload, EncodesCompactlyWithSortedKeys) {
    auto payload = set_activity_payload(GetParam().activity, fixed_now, pid);
    ASSERT_TRUE(payload.ok()) << payload.error().message;
    auto text = encode_payload(*payload);
    ASSERT_TRUE(text.ok()) << text.error().message;
    EXPECT_EQ(*text, GetParam().expected);
}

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
                    R"({"args":{"activity":{"assets":{"large_image":"img"},"details":"","instance":true,)"
                    R"("state":"","timestamps":{"end":1700000000,"start":1700000000},"type":2},"pid":4242},)"
                    R"("cmd":"SET_ACTIVITY","nonce":"1700000000400000000"})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PresencePayload, HandshakeAndClear) {
    EXPECT_EQ(encode_payload(handshake_payload("1234567890123456789")).value(),
              R"({"client_id":"1234567890123456789","v":1})");
    EXPECT_EQ(encode_payload(clear_activity_payload(fixed_now, pid)).value(),
              R"({"args":{"activity":null,"pid":4242},"cmd":"SET_ACTIVITY","nonce":"1700000000400000000"})");
}

TEST(PresencePayload, NonceIsDecimalNanosecondsOfTheClock) {
    const std::string nonce = nonce_at(system_clock::now());
    EXPECT_EQ(nonce.size(), 19u);  // true from 2001 to 2286
    EXPECT_EQ(nonce.find_first_not_of("0123456789"), std::string::npos) << nonce;
}

TEST(PresencePayload, RefusesTimesThatDoNotFit) {
    constexpr auto big = std::numeric_limits<std::int64_t>::max();
    constexpr auto small = std::numeric_limits<std::int64_t>::min();
    for (auto [length, elapsed] : {std::pair{big, std::int64_t{0}}, std::pair{std::int64_t{0}, small}}) {
        auto payload = set_activity_payload(Activity{"Song", "Artist", length, elapsed, "", "", ""}, fixed_now, pid);
        ASSERT_FALSE(payload.ok()) << length << " " << elapsed;
        EXPECT_NE(payload.error().message.find("out of range"), std::string::npos) << payload.error().message;
    }
}

TEST(PresencePayload, TextThatIsNotUtf8CannotBeEncoded) {
    auto payload = set_activity_payload(Activity{"bad \xff byte", "Artist", 1, 0, "", "", ""}, fixed_now, pid);
    ASSERT_TRUE(payload.ok());
    auto text = encode_payload(*payload);
    ASSERT_FALSE(text.ok());
    EXPECT_NE(text.error().message.find("invalid UTF-8"), std::string::npos) << text.error().message;
}

}  // namespace
}  // namespace orvel::discord
