// The call path: only this origin with this process's secret reaches a bound method, and only with
// arguments that decode into its parameters.
#include "host/shell/bridge.h"
#include "host/tests/test_trees.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <regex>

using namespace orvel;
using namespace orvel::testing;
using nlohmann::json;

namespace {

// Runs a real host with one bound object whose methods count their runs. calls is atomic because a
// method runs on its request's thread while the test reads from another; last_args is read only
// after the answer has arrived.
struct BridgeThroughHost : ::testing::Test {
    std::atomic<int> calls{0};
    std::vector<shell::Argument> last_args;
    RecordingUpstream upstream;
    std::unique_ptr<host::HostServer> host;
    std::string secret;

    // Takes the secret from the served runtime script, as a page would, so these tests also depend
    // on its form there: "const secret = " followed by 64 hex digits in quotes.
    void SetUp() override {
        shell::BoundObject app{"App",
                               {{"Update",
                                 {shell::ParamType::Text, shell::ParamType::WholeNumber},
                                 [this](const std::vector<shell::Argument>& args) -> Result<void> {
                                     // Counted before an outcome is chosen, so a count of 0 shows
                                     // that a refused call did not get this far.
                                     ++calls;
                                     last_args = args;
                                     // The first argument picks the outcome: "fail" gives a plain
                                     // error, "not utf-8" one with two invalid bytes, and other
                                     // texts succeed.
                                     if (std::get<std::string>(args[0]) == "fail")
                                         return make_error("failed to write frame: broken pipe");
                                     if (std::get<std::string>(args[0]) == "not utf-8")
                                         return make_error("failed to read frame: \xff\xfe");
                                     return {};
                                 }},
                                {"Clear", {}, [this](const std::vector<shell::Argument>&) -> Result<void> {
                                     ++calls;
                                     return {};
                                 }}}};
        host = start_host(upstream.port(), small_tree(), {app});
        auto runtime = host_request(host->port(), "GET", "/_orvel/runtime.js");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(runtime->body, m, std::regex("const secret = \"([0-9a-f]{64})\"")));
        secret = m[1];
    }

    // An empty origin or secret leaves its header out altogether, so a missing header can be
    // tested apart from a wrong one.
    std::optional<RawResponse> call(const std::string& body, const std::string& origin,
                                    const std::string& given_secret) {
        std::string fields = "Content-Type: application/json\r\n";
        if (!origin.empty()) fields += "Origin: " + origin + "\r\n";
        if (!given_secret.empty()) fields += std::string(shell::kSecretHeader) + ": " + given_secret + "\r\n";
        return host_request(host->port(), "POST", "/_orvel/call", fields, body);
    }
    std::string own_origin() const { return "http://127.0.0.1:" + std::to_string(host->port()); }
};

}  // namespace

// The body is valid throughout and each case spoils only the origin or only the secret, so a 403
// can be pinned on that header. With a 64-digit secret, the wrong lengths tried are 1, 63 and 65.
TEST_F(BridgeThroughHost, RefusesCallsWithoutSecretOrFromElsewhere) {
    std::string body = R"({"object":"App","method":"Clear","args":[]})";
    struct Case {
        std::string origin;
        std::string secret;
    } cases[] = {
        {own_origin(), ""},
        {own_origin(), std::string(64, '0')},
        // Of the wrong length: a comparison over the shorter of the two would let these through.
        {own_origin(), secret.substr(0, 1)},
        {own_origin(), secret.substr(0, secret.size() - 1)},
        {own_origin(), secret + "0"},
        {"http://evil.example", secret},
        {"", secret},
    };
    for (const auto& c : cases) {
        auto r = call(body, c.origin, c.secret);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403) << c.origin << " " << c.secret;
    }
    EXPECT_EQ(calls, 0);
    // The same body with the right secret now succeeds, which shows that the body was not the
    // cause of the refusals; it also covers the localhost form of the origin.
    auto ok = call(body, "http://localhost:" + std::to_string(host->port()), secret);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(calls, 1);
}

// Update takes a text and a whole number. 18446744073709551615 is a valid JSON integer yet exceeds
// int64_t, and the object with key "0" is refused for not being a list before its size is looked
// at.
TEST_F(BridgeThroughHost, ArgumentsThatDoNotFitNeverReachTheMethod) {
    struct Case {
        const char* args;
        const char* error_part;
    } cases[] = {
        {R"(["a"])", "expects 2 arguments, got 1"},
        {R"(["a", 1, 2])", "expects 2 arguments, got 3"},
        {R"(["a", 1.5])", "a fraction into a whole number"},
        {R"(["a", "1"])", "string into a whole number"},
        {R"([1, 1])", "number into text"},
        {R"(["a", null])", "null into a whole number"},
        {R"(["a", 18446744073709551615])", "out of range"},
        {R"({"0":"a"})", "arguments must be a list"},
    };
    for (const auto& c : cases) {
        auto r = call(std::string(R"({"object":"App","method":"Update","args":)") + c.args + "}", own_origin(), secret);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400) << c.args;
        EXPECT_NE(json::parse(r->body)["error"].get<std::string>().find(c.error_part), std::string::npos) << r->body;
    }
    // The first two are malformed and get 400 while the unknown method gets 404, so only a lower
    // bound is checked.
    for (const char* bad : {"not json", R"({"object":"App"})", R"({"object":"App","method":"Nope","args":[]})"}) {
        auto r = call(bad, own_origin(), secret);
        ASSERT_TRUE(r);
        EXPECT_GE(r->status, 400) << bad;
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(BridgeThroughHost, MethodResultsReachThePage) {
    auto ok = call(R"({"object":"App","method":"Update","args":["song", 200]})", own_origin(), secret);
    ASSERT_TRUE(ok);
    EXPECT_EQ(json::parse(ok->body), json({{"ok", true}}));
    ASSERT_EQ(last_args.size(), 2u);
    // std::get throws if the argument arrived as text, so this checks the decoded type as well as
    // the value.
    EXPECT_EQ(std::get<std::int64_t>(last_args[1]), 200);

    auto failed = call(R"({"object":"App","method":"Update","args":["fail", 0]})", own_origin(), secret);
    ASSERT_TRUE(failed);
    EXPECT_EQ(json::parse(failed->body)["error"], "failed to write frame: broken pipe");

    // An error text that is not UTF-8 still reaches the page as an error, its bad bytes replaced.
    auto garbled = call(R"({"object":"App","method":"Update","args":["not utf-8", 0]})", own_origin(), secret);
    ASSERT_TRUE(garbled);
    EXPECT_EQ(garbled->status, 200);
    // Each of the two invalid bytes becomes its own replacement character.
    EXPECT_EQ(json::parse(garbled->body)["error"], "failed to read frame: \uFFFD\uFFFD");
}

TEST(Bridge, EachProcessGetsItsOwnSecret) {
    auto a = shell::make_call_secret(), b = shell::make_call_secret();
    // 32 random bytes at two hex digits each.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
}
