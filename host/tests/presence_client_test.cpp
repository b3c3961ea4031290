// The App's presence client against a fake Discord listening in a temporary XDG_RUNTIME_DIR.
#include "host/app.h"
#include "host/discord/artwork.h"
#include "host/discord/frame.h"
#include "presence_fake_discord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// Has the 19 decimal digits that the id check demands; the handshake test compares this text
// literally.
constexpr const char* app_id = "1234567890123456789";
// This is 1,700,000,000.4 seconds after the epoch, given in nanoseconds. The nonce shows the full
// count, while the activity's timestamps are whole seconds, so the 0.4 must vanish there. The
// initializer needs a system clock that ticks in nanoseconds, as libstdc++ has.
const std::chrono::system_clock::time_point fixed_now{std::chrono::nanoseconds(1'700'000'000'400'000'000)};
// The fields are title, artist, length and elapsed seconds, artwork, button label and button
// address, in that order. Most tests reuse this value, so its numbers turn up in the expected log
// lines and timestamps.
const Activity song{"Song", "Artist", 200, 50, "https://img.example/a.jpg", "Listen", "https://orvel.example/t/1"};

// Parsing throws on broken JSON, which fails the calling test instead of handing it an empty
// value.
json payload_of(const ReceivedFrame& frame) { return json::parse(frame.payload); }

// Opcode 0 is the handshake and is answered normally, so the chosen behaviour only hits the frames
// that come after a working connection.
FakeDiscord::Policy on_command(FakeReply how) {
    return [how](const ReceivedFrame& frame) { return frame.opcode == 0 ? FakeReply::Answer : how; };
}

// Saves an environment variable and puts it back afterwards.
class ScopedEnv {
public:
    // Copies the value into a string, because the pointer from getenv may not survive a later
    // setenv. An unset variable leaves saved_ empty, which the destructor tells apart from one set
    // to empty text.
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    ~ScopedEnv() {
        if (saved_)
            ::setenv(name_, saved_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // Null removes the variable while "" sets it to empty text; the endpoint test needs both. Only
    // the pointer to the name is kept, so it has to outlive this object, as the literals passed
    // here do.
    void set(const char* value) {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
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
    // At most one byte less than the field is copied into the zeroed struct, so the path stays
    // terminated.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    // bind creates the socket file and close does not remove it, so a later connect is refused
    // instead of finding no file. bind also fails when the path exists, which is why callers
    // delete the file between cases.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
}

// Gives each test a temporary folder of its own and points XDG_RUNTIME_DIR at it. googletest
// builds a new fixture for every test, so the logs start empty. The variable gets its old value
// back when the fixture is destroyed, after TearDown has removed the folder.
class PresenceClient : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvel-presence-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, hence the mutable string whose final
        // text becomes dir_.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        runtime_dir_.set(dir_.c_str());
        endpoint_ = dir_ + "/discord-ipc-0";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Starts from the environment's settings, then pins the id, clock, logs and endpoint that the
    // tests compare against. The App writes into log_ and errors_ through pointers; both belong to
    // the fixture, so they outlive an App that is local to a test. Tests adjust the returned copy
    // before building their App from it.
    discord::PresenceSettings settings() {
        auto settings = discord::presence_settings_from_environment();
        settings.application_id = app_id;
        settings.clock = [] { return fixed_now; };
        settings.update_log = &log_;
        settings.error_log = &errors_;
        settings.endpoints = {endpoint_};  // never a socket some other program left in /tmp
        return settings;
    }

    ScopedEnv runtime_dir_{"XDG_RUNTIME_DIR"};
    std::string dir_;
    std::string endpoint_;
    std::ostringstream log_;
    std::ostringstream errors_;
};

TEST_F(PresenceClient, HandshakesOnceThenPublishesEachUpdate) {
    FakeDiscord discord(endpoint_);
    App app(settings());
    ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());
    ASSERT_TRUE(app.UpdateDiscordPresence(Activity{"Next", "Other", 180, 3, "", "", ""}).ok());

    auto frames = discord.frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].opcode, 0u);
    // Whole payloads can be compared as text because nlohmann::json writes object keys in sorted
    // order: client_id before v, activity before pid.
    EXPECT_EQ(frames[0].payload, R"({"client_id":"1234567890123456789","v":1})");

    EXPECT_EQ(frames[1].opcode, 1u);
    // With the clock at second 1700000000 and 50 seconds elapsed, start is 1700000000 - 50 =
    // 1699999950, and end is start + 200 = 1700000150. The nonce is the clock's nanosecond count.
    // The process id varies from run to run, so it is spliced in.
    const std::string expected_first =
        R"({"args":{"activity":{"assets":{"large_image":"https://img.example/a.jpg"},)"
        R"("buttons":[{"label":"Listen","url":"https://orvel.example/t/1"}],"details":"Song","instance":true,)"
        R"("state":"Artist","timestamps":{"end":1700000150,"start":1699999950},"type":2},"pid":)" +
        std::to_string(discord::current_process_id()) + R"(},"cmd":"SET_ACTIVITY","nonce":"1700000000400000000"})";
    EXPECT_EQ(frames[1].payload, expected_first);

    EXPECT_EQ(frames[2].opcode, 1u);
    EXPECT_EQ(payload_of(frames[2])["args"]["activity"]["details"], "Next");
    EXPECT_EQ(frames[2].connection, 0) << "the connection is kept across updates";
    // Each update adds one line to the log, while the error log is a separate stream.
    EXPECT_EQ(log_.str(), "length=200 elapsed=50\nlength=180 elapsed=3\n");
}

TEST_F(PresenceClient, DiscordsRefusalIsLoggedOnOneLineAndKeepsTheConnection) {
    FakeDiscord discord(endpoint_, [](const ReceivedFrame& frame) {
        // The payload is JSON, so the title's newline travels as a backslash followed by the
        // letter n. The doubled backslash in this literal searches for those two characters, not
        // for a real newline.
        return frame.opcode == 1 && frame.payload.find("Bad\\n") != std::string::npos ? FakeReply::Refuse
                                                                                      : FakeReply::Answer;
    });
    App app(settings());
    ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());
    EXPECT_EQ(errors_.str(), "") << "an accepted activity logs nothing";

    ASSERT_TRUE(app.UpdateDiscordPresence(Activity{"Bad\ntitle", "Secret Artist", 200, 50, "", "", ""}).ok());
    // The newline in the title is printed as a space; otherwise one refusal would spread over two
    // log lines.
    EXPECT_EQ(errors_.str(),
              "Discord refused the activity for \"Bad title\": code 4000: child \"activity\" fails "
              "because [\"state\" length must be at least 2 characters long]\n");
    EXPECT_EQ(errors_.str().find("Secret"), std::string::npos) << "only the title is named";

    ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());
    auto frames = discord.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[3].connection, 0) << "a refusal keeps the connection";
    const std::string errors = errors_.str();
    // Counted after a further accepted update, so the single newline shows that neither the
    // accepted updates nor the refused one logged anything extra.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
}

TEST_F(PresenceClient, ClearWithoutConnectionWritesNothing) {
    FakeDiscord discord(endpoint_);
    App app(settings());
    app.ClearDiscordPresence();
    ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());

    // Had the clear connected, its connection would be the first one the fake accepted.
    auto frames = discord.frames();
    // Handshake and publish are the only frames; a clear sent without a connection would have
    // added its own.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].connection, 0);
    EXPECT_EQ(frames[0].opcode, 0u);
}

TEST_F(PresenceClient, ClearAndShutdownSendNullActivityAndClose) {
    FakeDiscord discord(endpoint_);
    App app(settings());
    // Both ways of clearing run against the same App, so the second round also shows that an
    // update can connect again after the first clear.
    const std::function<void()> clears[] = {[&] { app.ClearDiscordPresence(); }, [&] { app.shutdown(); }};
    int round = 0;
    for (const auto& clear : clears) {
        ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());
        clear();
        ++round;
        // The count of closed connections adds up over the rounds, so round 2 waits for the second
        // close. Waiting first lets the fake take in the clear frame before its frames are read.
        ASSERT_TRUE(discord.wait_for_closed_connections(round)) << "the clear closes the connection";
        auto frames = discord.frames();
        // A round makes three frames: handshake, publish and clear. In round 2 there are 6, and
        // its handshake sits at index 3 * 2 - 3 = 3.
        ASSERT_EQ(frames.size(), 3u * round);
        EXPECT_EQ(frames[3 * round - 3].opcode, 0u) << "each connection starts with a handshake";
        const auto& cleared = frames.back();
        EXPECT_EQ(cleared.opcode, 1u);
        EXPECT_EQ(cleared.payload, R"({"args":{"activity":null,"pid":)" +
                                       std::to_string(discord::current_process_id()) +
                                       R"(},"cmd":"SET_ACTIVITY","nonce":"1700000000400000000"})");
    }
}

TEST_F(PresenceClient, ClearGivesUpOnDiscordThatStopsAnswering) {
    FakeDiscord discord(endpoint_, on_command(FakeReply::Answer));
    auto quick = settings();
    // Bounds the wait for the reply that will not come, so shutdown returns soon instead of
    // sitting out the default time.
    quick.reply_timeout = std::chrono::milliseconds(200);
    App app(quick);
    ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());
    // The policy changes only after a successful publish, so it is the reply to the clear frame
    // that stays away. The connection has to be closed all the same.
    discord.set_policy(on_command(FakeReply::Silent));
    app.shutdown();
    EXPECT_TRUE(discord.wait_for_closed_connections(1));
}

TEST_F(PresenceClient, DiscordAbsentTimesOutNamingTheSocket) {
    // A socket file nobody listens on is what a crashed Discord leaves behind.
    struct Case {
        const char* name;
        bool stale_socket;
    };
    // Both cases must end in the same text: a missing file and a refused connection both mean that
    // Discord is not running, so the dial keeps trying until its budget is spent.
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
        // The update is logged even though no connection was made. Each case has its own log, so
        // the line is expected exactly once.
        EXPECT_EQ(log.str(), "length=200 elapsed=50\n") << c.name;
        // Removes the stale file when there is one; for the first case there is nothing to delete
        // and the call merely returns false.
        std::filesystem::remove(endpoint_);
    }
}

TEST_F(PresenceClient, DialWaitsForDiscordToComeUp) {
    App app(settings());
    // Stays empty until the other thread builds the fake, so the dial begins with no socket at all
    // and has to retry for about 300 ms.
    std::optional<FakeDiscord> discord;
    std::thread late_start([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        discord.emplace(endpoint_);
    });
    auto result = app.UpdateDiscordPresence(song);
    // The join comes before the checks for two reasons: it makes the fake's construction visible
    // to this thread, and a failed ASSERT would otherwise return with a joinable thread, which
    // terminates the program.
    late_start.join();
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(discord->frames().size(), 2u);
}

TEST_F(PresenceClient, DialErrorsOtherThanAbsenceFailAtOnce) {
    struct Case {
        std::string endpoint;
        std::string expected;
    };
    // A folder name of 120 letters alone passes the 107 bytes that a Linux socket path can hold
    // besides its terminator, so the path is refused by its length.
    const std::string long_path = dir_ + "/" + std::string(120, 'd') + "/discord-ipc-0";
    // /etc/hostname is a regular file, so a path below it fails with ENOTDIR rather than the
    // not-found error that is worth retrying.
    for (const Case& c :
         {Case{"/etc/hostname/discord-ipc-0", "failed to connect to Discord: Not a directory"},
          Case{long_path, "failed to connect to Discord: socket path '" + long_path + "' is longer than 107 bytes"}}) {
        auto s = settings();
        s.endpoints = {c.endpoint};
        s.dial_budget = std::chrono::seconds(10);  // a retry would end in the time-out text instead
        App app(s);
        auto result = app.UpdateDiscordPresence(song);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().message, c.expected);
    }
}

TEST_F(PresenceClient, RefusesAnApplicationIdThatIsNot19Digits) {
    FakeDiscord discord(endpoint_);
    auto s = settings();
    // The text is 19 characters long but contains an x, so checking the length alone would let it
    // through.
    s.application_id = "12345678901234567x9";
    App app(s);
    auto result = app.UpdateDiscordPresence(song);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(
        result.error().message,
        "failed to connect to Discord: the Discord application id '12345678901234567x9' is not 19 decimal digits");
    app.ClearDiscordPresence();
    s.application_id = app_id;
    // The corrected id is used through a second App built from the changed settings. Its
    // connection being number 0 shows that neither the refused update nor the clear after it
    // reached the fake.
    App good(s);
    ASSERT_TRUE(good.UpdateDiscordPresence(song).ok());
    EXPECT_EQ(discord.frames().front().connection, 0) << "the refused update opened no connection";
}

// One way for Discord's reply to go wrong, placed either at the handshake or at the publish; in
// the rows below the other stage is answered normally.
struct BadReplyCase {
    const char* name;
    FakeReply on_handshake;
    FakeReply on_publish;
    std::string expected;  // the whole error text, or its start when it ends in "..."
};

// Joins the fixture with a parameter, so each row runs as its own test with a new folder, socket
// and App.
class PresenceBadReply : public PresenceClient, public ::testing::WithParamInterface<BadReplyCase> {};

TEST_P(PresenceBadReply, FailsTheUpdateAndDropsTheConnection) {
    const auto& c = GetParam();
    FakeDiscord discord(endpoint_,
                        [&](const ReceivedFrame& f) { return f.opcode == 0 ? c.on_handshake : c.on_publish; });
    auto s = settings();
    // Keeps the rows with a silent fake short, since they only end when this time has passed.
    s.reply_timeout = std::chrono::milliseconds(200);
    App app(s);

    auto result = app.UpdateDiscordPresence(song);
    ASSERT_FALSE(result.ok());
    const std::string& message = result.error().message;
    if (c.expected.ends_with("...")) {
        EXPECT_TRUE(message.starts_with(c.expected.substr(0, c.expected.size() - 3))) << message;
    } else {
        EXPECT_EQ(message, c.expected);
    }
    EXPECT_TRUE(discord.wait_for_closed_connections(1)) << "the failed connection is closed";

    // The next update starts over with a new connection and handshake.
    discord.set_policy({});
    ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());
    auto frames = discord.frames();
    // The total depends on the row: a failed handshake leaves 1 frame before the retry, a failed
    // publish leaves 2. The checks therefore count from the end, where the new handshake and
    // publish must stand.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2].opcode, 0u);
    // Connection numbers start at 0, so 1 means that the retry opened exactly one new connection.
    EXPECT_EQ(frames.back().connection, 1);
}

// The start of the text names the stage: "failed to connect to Discord" for the handshake and
// "failed to read frame" for the reply to a publish. The huge rows announce 2147483647 bytes
// against a limit of 65536 and must be refused on the announced length. The names become part of
// the test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresenceBadReply,
    ::testing::Values(
        BadReplyCase{"HandshakeClosed", FakeReply::Close, FakeReply::Answer,
                     "failed to connect to Discord: connection closed by Discord"},
        BadReplyCase{"HandshakeUnanswered", FakeReply::Silent, FakeReply::Answer,
                     "failed to connect to Discord: timed out waiting for Discord's reply"},
        BadReplyCase{"HandshakeReplyHuge", FakeReply::HugeLength, FakeReply::Answer,
                     "failed to connect to Discord: reply announces 2147483647 bytes, more than the 65536 allowed"},
        BadReplyCase{"PublishUnanswered", FakeReply::Answer, FakeReply::Silent,
                     "failed to read frame: timed out waiting for Discord's reply"},
        BadReplyCase{"PublishReplyHuge", FakeReply::Answer, FakeReply::HugeLength,
                     "failed to read frame: reply announces 2147483647 bytes, more than the 65536 allowed"},
        BadReplyCase{"PublishReplyNotJson", FakeReply::Answer, FakeReply::NotJson,
                     "failed to read frame: reply is not JSON (or not UTF-8)"},
        BadReplyCase{"HandshakeReplyNotUtf8", FakeReply::NotUtf8, FakeReply::Answer,
                     "failed to connect to Discord: reply is not JSON (or not UTF-8)"},
        BadReplyCase{"PublishReplyNotUtf8", FakeReply::Answer, FakeReply::NotUtf8,
                     "failed to read frame: reply is not JSON (or not UTF-8)"},
        BadReplyCase{"PublishReplyNotObject", FakeReply::Answer, FakeReply::NotObject,
                     "failed to read frame: reply is not a JSON object"},
        BadReplyCase{"PublishClosed", FakeReply::Answer, FakeReply::Close,
                     "failed to read frame: connection closed by Discord"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PresenceClient, PublishToAClosedConnectionFailsTheWriteAndReconnectsNextTime) {
    FakeDiscord discord(endpoint_, on_command(FakeReply::AnswerAndClose));
    App app(settings());
    ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());
    // Without this wait the second update could still write before the close and meet a different
    // error from the broken pipe expected below.
    ASSERT_TRUE(discord.wait_for_closed_connections(1));

    auto result = app.UpdateDiscordPresence(song);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, "failed to write frame: Broken pipe");

    discord.set_policy({});
    ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());
    auto frames = discord.frames();
    // Two successful updates with a handshake each make four frames. The failed update adds none,
    // so it neither delivered its activity nor reconnected by itself; that is left to the next
    // call.
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].opcode, 0u);
    EXPECT_EQ(frames[2].connection, 1);
}

TEST_F(PresenceClient, UnencodableTextFailsWithoutDroppingTheConnection) {
    FakeDiscord discord(endpoint_);
    App app(settings());
    // The byte 0xff cannot occur in UTF-8, so the JSON library refuses to write the text and no
    // frame can be built from it.
    auto result = app.UpdateDiscordPresence(Activity{"bad \xff byte", "Artist", 1, 0, "", "", ""});
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().message.starts_with("failed to marshal frame: ")) << result.error().message;
    ASSERT_TRUE(app.UpdateDiscordPresence(song).ok());
    auto frames = discord.frames();
    ASSERT_EQ(frames.size(), 2u) << "one handshake, then only the good publish";
    EXPECT_EQ(frames[1].opcode, 1u);
}

TEST_F(PresenceClient, UpdateFailsAtOnceWhileAnotherIsConnecting) {
    FakeDiscord discord(endpoint_,
                        [](const ReceivedFrame& f) { return f.opcode == 0 ? FakeReply::Hold : FakeReply::Answer; });
    App app(settings());
    // Starts as an error, so an update that never ran cannot pass for a success.
    Result<void> first = make_error("not run");
    std::thread connecting([&] { first = app.UpdateDiscordPresence(song); });
    ASSERT_TRUE(discord.wait_for_frames(1));  // the first update now waits for its handshake reply

    // Called while the handshake reply is still held back. It has to return by itself, because the
    // release only follows on the next line.
    auto second = app.UpdateDiscordPresence(song);
    discord.release();
    // The other thread writes first, so it may only be read after this join.
    connecting.join();
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().message, "failed to connect to Discord: another connection attempt is under way");
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(discord.frames().size(), 2u);
    // The refused update is logged as well, hence two equal lines although a single activity was
    // published.
    EXPECT_EQ(log_.str(), "length=200 elapsed=50\nlength=200 elapsed=50\n");
}

TEST_F(PresenceClient, ClearDuringAConnectAttemptWaitsAndClosesTheNewConnection) {
    FakeDiscord discord(endpoint_,
                        [](const ReceivedFrame& f) { return f.opcode == 0 ? FakeReply::Hold : FakeReply::Answer; });
    App app(settings());
    // The result is ignored on purpose, because the clear may land before or after the publish and
    // only the connection's end is fixed.
    std::thread connecting([&] { (void)app.UpdateDiscordPresence(song); });
    ASSERT_TRUE(discord.wait_for_frames(1));
    std::thread clearing([&] { app.ClearDiscordPresence(); });
    // Give the clear time to reach its wait; the outcome must be the same if it gets there later.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    discord.release();
    connecting.join();
    clearing.join();
    // The clear must not miss the connection being set up: it closes it after the handshake, with a clear
    // frame, whether before the publish (which then connects again) or after it.
    ASSERT_TRUE(discord.wait_for_closed_connections(1));
    // Only frames of connection 0 matter; the update may have opened another one after the clear.
    std::vector<ReceivedFrame> first_connection;
    for (const auto& frame : discord.frames()) {
        if (frame.connection == 0) first_connection.push_back(frame);
    }
    // Two frames when the clear came before the publish (handshake, clear), three when it came
    // after. In both orders the last frame on the connection carries a null activity.
    ASSERT_GE(first_connection.size(), 2u);
    EXPECT_EQ(payload_of(first_connection.back())["args"]["activity"], nullptr);
}

TEST_F(PresenceClient, UpdateReconnectsOnceWhenAClearClosedItsConnection) {
    struct Case {
        const char* name;
        int clears;
        bool succeeds;
    };
    for (const Case& c : {Case{"one clear", 1, true}, Case{"a clear every time", 2, false}}) {
        FakeDiscord discord(endpoint_);
        // The hook needs the App, which can only be built from settings that already hold the
        // hook. The pointer breaks the circle and is filled in before the update runs.
        App* target = nullptr;
        int clears_left = c.clears;
        auto s = settings();
        // Runs between connecting and publishing, so a clear made here takes away the connection
        // that the update was about to use. The counter allows c.clears such clears and then lets
        // the publish through.
        s.before_publish = [&] {
            if (clears_left-- > 0) target->ClearDiscordPresence();
        };
        App app(s);
        target = &app;
        auto result = app.UpdateDiscordPresence(song);
        EXPECT_EQ(result.ok(), c.succeeds) << c.name;
        std::vector<std::uint32_t> opcodes;
        for (const auto& frame : discord.frames()) opcodes.push_back(frame.opcode);
        if (c.succeeds) {
            // One clear gives handshake, clear, handshake, publish. Two clears give handshake,
            // clear, handshake, clear, which has the same opcodes, so in the failing case the null
            // activity of the last frame tells them apart.
            EXPECT_EQ(opcodes, (std::vector<std::uint32_t>{0, 1, 0, 1})) << c.name;
        } else {
            EXPECT_EQ(result.error().message, "failed to write frame: the connection was closed before publishing");
            EXPECT_EQ(opcodes, (std::vector<std::uint32_t>{0, 1, 0, 1})) << c.name << ": two clears, no publish";
            EXPECT_EQ(payload_of(discord.frames().back())["args"]["activity"], nullptr);
        }
    }
}

TEST_F(PresenceClient, BoundObjectPublishesBothMethods) {
    FakeDiscord discord(endpoint_);
    App app(settings());
    const auto bound = app_binding(app);
    using shell::ParamType;
    ASSERT_EQ(bound.name, "App");
    ASSERT_EQ(bound.methods.size(), 2u);
    // The methods are picked by position, so their order in the binding counts here.
    const auto& update = bound.methods[0];
    const auto& clear = bound.methods[1];
    EXPECT_EQ(update.name, "UpdateDiscordPresence");
    // The parameters follow the order of the Activity fields: two texts, length and elapsed as
    // whole numbers, then artwork, button label and button address.
    EXPECT_EQ(update.params,
              (std::vector<ParamType>{ParamType::Text, ParamType::Text, ParamType::WholeNumber, ParamType::WholeNumber,
                                      ParamType::Text, ParamType::Text, ParamType::Text}));
    EXPECT_EQ(clear.name, "ClearDiscordPresence");
    EXPECT_TRUE(clear.params.empty());

    // Arguments of the wrong shape never get as far as Discord.
    EXPECT_FALSE(update.call({std::string("Song"), std::string("Artist")}).ok());
    // The count is right, but the length comes as the text "200"; it is refused, not converted to
    // a number.
    EXPECT_FALSE(update
                     .call({std::string("Song"), std::string("Artist"), std::string("200"), std::int64_t{50},
                            std::string(), std::string(), std::string()})
                     .ok());

    auto published = update.call({std::string("Song"), std::string("Artist"), std::int64_t{200}, std::int64_t{50},
                                  std::string("img"), std::string("Listen"), std::string("https://orvel.example/t/1")});
    ASSERT_TRUE(published.ok()) << published.error().message;
    ASSERT_TRUE(clear.call({}).ok());
    ASSERT_TRUE(discord.wait_for_closed_connections(1));

    auto frames = discord.frames();
    // Handshake, publish and clear only, which shows that the two refused calls sent nothing.
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].connection, 0);
    auto activity = payload_of(frames[1])["args"]["activity"];
    EXPECT_EQ(activity["details"], "Song");
    EXPECT_EQ(activity["assets"]["large_image"], "img");
    // The elapsed 50 seconds are taken from the fixed clock: 1700000000 - 50.
    EXPECT_EQ(activity["timestamps"]["start"], 1'699'999'950);
    EXPECT_EQ(payload_of(frames[2])["args"]["activity"], nullptr);
}

TEST(PresenceSettings, EndpointsFollowTheRuntimeDirectoryThenTheTemporaryFolders) {
    ScopedEnv xdg("XDG_RUNTIME_DIR");
    ScopedEnv tmp("TMPDIR");
    // Reduces the endpoint list to its folders. Each folder contributes ten sockets, 0 to 9, in a
    // row, so steps of ten land on the first one; the first and the last name of a group are
    // checked on the way.
    auto folders_of = [](const std::vector<std::string>& endpoints) {
        std::vector<std::string> folders;
        for (std::size_t i = 0; i < endpoints.size(); i += 10) {
            EXPECT_EQ(endpoints[i].substr(endpoints[i].rfind('/')), "/discord-ipc-0");
            EXPECT_EQ(endpoints[i + 9].substr(endpoints[i + 9].rfind('/')), "/discord-ipc-9");
            folders.push_back(endpoints[i].substr(0, endpoints[i].rfind('/')));
        }
        return folders;
    };
    struct Case {
        const char* xdg_runtime_dir;
        const char* tmpdir;
        std::vector<std::string> folders;
    };
    // A runtime directory brings three folders: itself and two below it. When it is empty or unset
    // it adds none, and a TMPDIR equal to /tmp is not listed twice.
    for (const Case& c : {Case{"/run/user/1000",
                               "/var/tmp",
                               {"/run/user/1000", "/run/user/1000/app/com.discordapp.Discord",
                                "/run/user/1000/snap.discord", "/var/tmp", "/tmp"}},
                          Case{"", "/var/tmp", {"/var/tmp", "/tmp"}}, Case{nullptr, "/tmp", {"/tmp"}},
                          Case{nullptr, nullptr, {"/tmp"}}}) {
        xdg.set(c.xdg_runtime_dir);
        tmp.set(c.tmpdir);
        EXPECT_EQ(folders_of(discord::presence_settings_from_environment().endpoints), c.folders);
    }
}

// A fake Discord in each place in turn, with the places before it empty, a stale socket left by a
// crashed client in one of them, and a higher index: the dial finds it.
TEST(PresenceSettings, TheFirstPlaceThatAcceptsWins) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvel-places-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string root = pattern;
    ScopedEnv xdg("XDG_RUNTIME_DIR");
    ScopedEnv tmp("TMPDIR");
    xdg.set((root + "/run").c_str());
    tmp.set((root + "/tmpdir").c_str());
    const std::string last = root + "/tmp";  // stands in for /tmp, which other programs share
    // Creating the first folder also makes /run, its parent, which is searched before the others.
    for (const char* folder : {"/run/app/com.discordapp.Discord", "/run/snap.discord", "/tmpdir", "/tmp"})
        std::filesystem::create_directories(root + folder);
    struct Case {
        // The socket where the fake listens; the places searched before it hold either nothing or
        // the stale file.
        std::string socket;
        std::string stale;  // empty: none
    } cases[] = {
        {root + "/run/discord-ipc-0", ""},
        {root + "/run/discord-ipc-3", root + "/run/discord-ipc-1"},
        {root + "/run/app/com.discordapp.Discord/discord-ipc-0", root + "/run/discord-ipc-0"},
        {root + "/run/snap.discord/discord-ipc-9", ""},
        {root + "/tmpdir/discord-ipc-0", root + "/run/snap.discord/discord-ipc-0"},
        {root + "/tmp/discord-ipc-2", ""},
    };
    for (const Case& c : cases) {
        // A refused connection here must send the dial on to the next place. The third row binds
        // its stale file where the first row's fake listened, so that path has to be free again by
        // then.
        if (!c.stale.empty()) leave_stale_socket(c.stale);
        FakeDiscord discord(c.socket);
        auto connection =
            discord::dial_discord(discord::discord_endpoints_from_environment(last), std::chrono::milliseconds(500));
        ASSERT_TRUE(connection.ok()) << c.socket << ": " << connection.error().message;
        // A frame is written and awaited because connecting alone does not show who accepted. The
        // deadline is a point in time, not a duration.
        ASSERT_TRUE(
            connection
                ->write(discord::encode_frame(0, "{}"), std::chrono::steady_clock::now() + std::chrono::seconds(1))
                .ok());
        EXPECT_TRUE(discord.wait_for_frames(1)) << c.socket;
        // Deleted so that the following rows, and the last dial where nobody listens, start
        // without it.
        if (!c.stale.empty()) std::filesystem::remove(c.stale);
    }
    // Nobody anywhere: the time-out text names the first place.
    auto none =
        discord::dial_discord(discord::discord_endpoints_from_environment(last), std::chrono::milliseconds(150));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().message, "Timed out waiting for pipe '" + root + "/run/discord-ipc-0' to come available");
    std::filesystem::remove_all(root);
}

TEST(PresenceSettings, ApplicationIdIsBuiltInUnlessOverridden) {
    ScopedEnv id("ORVEL_DISCORD_APP_ID");
    // Unset first, so that a value in the developer's own environment cannot hide the built-in id,
    // which must itself pass the 19-digit check.
    id.set(nullptr);
    EXPECT_TRUE(discord::is_discord_application_id(discord::presence_settings_from_environment().application_id));
    id.set("9876543210987654321");
    // The environment is read at each call, so the override counts without any reset.
    EXPECT_EQ(discord::presence_settings_from_environment().application_id, "9876543210987654321");
}

TEST(PresenceArtwork, OnlyAddressesDiscordCanFetchAreShown) {
    // A path starting with one slash is joined to the catalogue address, without doubling a
    // trailing slash, but only if that is https on a public host. Loopback and private addresses,
    // a bare name such as "nas" and .local names fall back to the image "orvel".
    struct Case {
        const char* artwork;
        const char* catalogue;
        const char* expected;
    } cases[] = {
        {"/api/proxy-image?id=7", "https://catalogue.example", "https://catalogue.example/api/proxy-image?id=7"},
        {"/api/proxy-image?id=7", "https://catalogue.example:8443/",
         "https://catalogue.example:8443/api/proxy-image?id=7"},
        {"/api/proxy-image?id=7", "http://127.0.0.1:43118", "orvel"},
        {"/api/proxy-image?id=7", "https://127.0.0.1:43118", "orvel"},
        {"/api/proxy-image?id=7", "https://192.168.1.20", "orvel"},
        {"/api/proxy-image?id=7", "https://nas", "orvel"},
        {"/api/proxy-image?id=7", "https://music.local", "orvel"},
        {"/api/proxy-image?id=7", "", "orvel"},
        {"https://images.orvel.app/c/1.jpg", "http://127.0.0.1:43118", "https://images.orvel.app/c/1.jpg"},
        {"http://images.orvel.app/c/1.jpg", "https://catalogue.example", "orvel"},
        {"https://localhost/c.jpg", "https://catalogue.example", "orvel"},
        {"https://[::1]/c.jpg", "https://catalogue.example", "orvel"},
        {"https://10.0.0.5/c.jpg", "https://catalogue.example", "orvel"},
        {"https://user@images.orvel.app/c.jpg", "https://catalogue.example", "orvel"},
        {"//images.orvel.app/c.jpg", "https://catalogue.example", "orvel"},
        {"data:image/png;base64,AAAA", "https://catalogue.example", "orvel"},
        {"album_cover", "https://catalogue.example", "album_cover"},
        {"", "https://catalogue.example", "orvel"},
    };
    // Full addresses are judged on their own, so a usable catalogue does not rescue http, a user
    // name before the host or a leading "//". A plain word like "album_cover" passes unchanged as
    // an image name.
    for (const auto& c : cases)
        EXPECT_EQ(discord::presence_artwork(c.artwork, c.catalogue, "orvel"), c.expected)
            << c.artwork << " " << c.catalogue;
}

TEST_F(PresenceClient, RelativeArtworkIsPublishedAbsoluteOrAsTheApplicationImage) {
    FakeDiscord discord(endpoint_);
    for (const char* base : {"https://catalogue.example", "http://127.0.0.1:43118"}) {
        auto s = settings();
        s.artwork_base = base;
        // A new App per address, both talking to the same fake, whose frames therefore add up over
        // the rounds.
        App app(s);
        ASSERT_TRUE(
            app.UpdateDiscordPresence(Activity{"Song", "Artist", 200, 50, "/api/proxy-image?id=7", "", ""}).ok());
        app.ClearDiscordPresence();
    }
    auto frames = discord.frames();
    ASSERT_EQ(frames.size(), 6u);  // handshake, publish, clear for each
    // The first App made frames 0 to 2 and the second 3 to 5, so the publishes are at 1 and 4. The
    // loopback address cannot be fetched by Discord, so the second shows the fallback image.
    EXPECT_EQ(payload_of(frames[1])["args"]["activity"]["assets"]["large_image"],
              "https://catalogue.example/api/proxy-image?id=7");
    EXPECT_EQ(payload_of(frames[4])["args"]["activity"]["assets"]["large_image"], "orvel");
}

}  // namespace
}  // namespace orvel::host
