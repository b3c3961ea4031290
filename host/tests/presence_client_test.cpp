// The App's presence client against a fake Discord listening in a temporary XDG_RUNTIME_DIR.
#include "host/app.h"
#include "presence_fake_discord.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvel::host {
namespace {

using discord::Activity;
using nlohmann::json;
using testing::FakeDiscord;
using testing::FakeReply;
using testing::ReceivedFrame;

constexpr const char* app_id = "1234567890123456789";
const std::chrono::system_clock::time_point fixed_now{std::chrono::nanoseconds(1'700'000'000'400'000'000)};
const Activity song{"Song", "Artist", 200, 50, "https://img.example/a.jpg", "Listen", "https://orvel.example/t/1"};

json payload_of(const ReceivedFrame& frame) { return json::parse(frame.payload); }

FakeDiscord::Policy on_command(FakeReply how) {
    return [how](const ReceivedFrame& frame) { return frame.opcode == 0 ? FakeReply::Answer : how; };
}

// Saves an environment variable and puts it back afterwards.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    ~ScopedEnv() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }
    void set(const char* value) {
        if (value) ::setenv(name_, value, 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

// Binds a socket at `path` and closes it without listening, leaving the file behind.
void leave_stale_socket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
}

class PresenceClient : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvel-presence-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        runtime_dir_.set(dir_.c_str());
        endpoint_ = dir_ + "/discord-ipc-0";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    discord::PresenceSettings settings() {
        auto settings = discord::presence_settings_from_environment();
        settings.application_id = app_id;
        settings.clock = [] { return fixed_now; };
        settings.update_log = &log_;
        return settings;
    }

    ScopedEnv runtime_dir_{"XDG_RUNTIME_DIR"};
    std::string dir_;
    std::string endpoint_;
    std::ostringstream log_;
};

TEST_F(PresenceClient, HandshakesOnceThenPublishesEachUpdate) {
    FakeDiscord discord(endpoint_);
    App app(settings());
    ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());
    ASSERT_TRUE(app.UpdateDiscordPresence(Activity{"Next", "Other", 180, 3, "", "", ""}).ok());

    auto frames = discord.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].opcode, 0u);
    EXPECT_EQ(frames[0].payload, R"({"client_id":"1234567890123456789","v":1})");

    EXPECT_EQ(frames[1].opcode, 1u);
    const std::string expected_first =
        R"({"args":{"activity":{"assets":{"large_image":"https://img.example/a.jpg"},)"
        R"("buttons":[{"label":"Listen","url":"https://orvel.example/t/1"}],"details":"Song","instance":true,)"
        R"("state":"Artist","timestamps":{"end":1700000150,"start":1699999950},"type":2},"pid":)" +
        std::to_string(discord::current_process_id()) + R"(},"cmd":"SET_ACTIVITY","nonce":"1700000000400000000"})";
    EXPECT_EQ(frames[1].payload, expected_first);

    EXPECT_EQ(frames[2].opcode, 1u);
    EXPECT_EQ(payload_of(frames[2])["args"]["activity"]["details"], "Next");
    EXPECT_EQ(frames[2].connection, 0) << "the connection is kept across updates";
    EXPECT_EQ(log_.str(), "length=200 elapsed=50\nlength=180 elapsed=3\n");
}

TEST_F(PresenceClient, ClearWithoutConnectionWritesNothing) {
    FakeDiscord discord(endpoint_);
    App app(settings());
    app.ClearDiscordPresence();
    ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());

    // Had the clear connected, its connection would be the first one the fake accepted.
    auto frames = discord.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].connection, 0);
    EXPECT_EQ(frames[0].opcode, 0u);
}

TEST_F(PresenceClient, ClearAndShutdownSendNullActivityAndClose) {
    FakeDiscord discord(endpoint_);
    App app(settings());
    const std::function<void()> clears[] = {[&] { app.ClearDiscordPresence(); }, [&] { app.shutdown({}); }};
    int round = 0;
    for (const auto& clear : clears) {
        ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());
        clear();
        ++round;
        ASSERT_TRUE(discord.wait_for_closed_connections(round)) << "the clear closes the connection";
        auto frames = discord.frames();
        ASSERT_EQ(frames.size(), 3u * round);
        EXPECT_EQ(frames[3 * round - 3].opcode, 0u) << "each connection starts with a handshake";
        const auto& cleared = frames.back();
        EXPECT_EQ(cleared.opcode, 1u);
        EXPECT_EQ(cleared.payload, R"({"args":{"activity":null,"pid":)" + std::to_string(discord::current_process_id()) +
                                       R"(},"cmd":"SET_ACTIVITY","nonce":"1700000000400000000"})");
    }
}

TEST_F(PresenceClient, ClearGivesUpOnDiscordThatStopsAnswering) {
    FakeDiscord discord(endpoint_, on_command(FakeReply::Answer));
    auto quick = settings();
    quick.reply_timeout = std::chrono::milliseconds(200);
    App app(quick);
    ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());
    discord.set_policy(on_command(FakeReply::Silent));
    app.shutdown({});
    EXPECT_TRUE(discord.wait_for_closed_connections(1));
}

TEST_F(PresenceClient, DiscordAbsentTimesOutNamingTheSocket) {
    // A socket file nobody listens on is what a crashed Discord leaves behind.
    struct Case {
        const char* name;
        bool stale_socket;
    };
    for (const Case& c : {Case{"no socket", false}, Case{"stale socket", true}}) {
        if (c.stale_socket) leave_stale_socket(endpoint_);
        std::ostringstream log;
        auto s = settings();
        s.update_log = &log;
        App app(s);
        auto result = app.UpdateDiscordPresence(song);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().message,
                  "failed to connect to Discord: Timed out waiting for pipe '" + endpoint_ + "' to come available")
            << c.name;
        EXPECT_EQ(log.str(), "length=200 elapsed=50\n") << c.name;
        std::filesystem::remove(endpoint_);
    }
}

}  // namespace
}  // namespace orvel::host
