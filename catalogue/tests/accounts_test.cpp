/*
 * Tests sign-up, log-in, log-out and the brake on password guessing through HTTP requests to a
 * test server. Each client keeps its own session cookie, so a fresh client() stands for a browser
 * that is not logged in. Unless a test passes a password, sign_up uses "correct horse", which
 * later log-ins rely on. The brake tests build on one rule: five wrong guesses are answered with
 * 401, and after that even the right password gets 429.
 */
#include "catalogue/tests/test_server.h"

#include <algorithm>
#include <thread>

namespace orvel::catalogue::testing {
namespace {

using AccountsTest = CatalogueTest;

Json credentials(const std::string& name, const std::string& password) {
    return {{"username", name}, {"password", password}};
}

// Max-Age is in seconds: 30 days * 24 * 3600 = 2592000.
TEST_F(AccountsTest, SignUpSetsAThirtyDaySessionCookieThatIsHttpOnlyAndLax) {
    auto c = client();
    auto reply = c.post("/api/register", credentials("Mira_1", "12345678"));
    ASSERT_EQ(reply.status, 201);
    EXPECT_EQ(reply.json()["username"], "Mira_1");
    auto cookie = reply.headers.get("Set-Cookie").value_or("");
    EXPECT_NE(cookie.find("orvel_session="), std::string::npos);
    for (std::string attribute : {"HttpOnly", "SameSite=Lax", "Path=/", "Max-Age=2592000"})
        EXPECT_NE(cookie.find(attribute), std::string::npos) << attribute;
    // The session works at once.
    EXPECT_EQ(c.get("/playlists").status, 200);
}

TEST_F(AccountsTest, SignUpRefusesBadNamesShortPasswordsAndTakenNames) {
    // The name is taken in lower case and the first case asks for it in capitals, so the 409 shows
    // that names are compared without regard to case.
    auto c = client();
    c.sign_up("mira");
    // An empty `error` means the wording is left open; the reply must still carry some error
    // string.
    struct Case {
        Json body;
        int status;
        std::string error;
    };
    std::vector<Case> cases = {
        {credentials("MIRA", "another password"), 409, "Username already taken"},
        {credentials("", "12345678"), 400, ""},
        {credentials("has space", "12345678"), 400, ""},
        {credentials(std::string(33, 'a'), "12345678"), 400, ""},
        {credentials("<script>", "12345678"), 400, ""},
        {credentials("newname", "1234567"), 400, "Password must be at least 8 characters"},
        {{{"username", "newname"}, {"password", 12345678}}, 400, ""},
    };
    for (const auto& k : cases) {
        auto reply = client().post("/api/register", k.body);
        EXPECT_EQ(reply.status, k.status) << k.body.dump();
        EXPECT_TRUE(reply.json()["error"].is_string()) << k.body.dump();
        if (!k.error.empty()) {
            EXPECT_EQ(reply.json()["error"], k.error);
        }
        EXPECT_FALSE(reply.headers.has("Set-Cookie"));
    }
    // Eight characters are enough, counted as characters rather than bytes.
    EXPECT_EQ(client().post("/api/register", credentials(std::string(32, 'z'), "ééééééé")).status, 400);
    // Seven "é" are 14 bytes, so a check on bytes would have let the password above through. Eight
    // of them are just enough, and this name also shows that dots, hyphens, underscores and digits
    // are allowed.
    EXPECT_EQ(client().post("/api/register", credentials("a.b-c_9", "éééééééé")).status, 201);
}

TEST_F(AccountsTest, LogInMatchesNamesCaseInsensitivelyAndAnswersTheStoredForm) {
    client().sign_up("MiraLee", "secret password");
    auto c = client();
    auto reply = c.post("/api/login", credentials("miralee", "secret password"));
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json()["username"], "MiraLee");
    EXPECT_FALSE(c.cookie().empty());
    // The username in the query may differ in case from the stored one as well.
    EXPECT_EQ(c.get("/playlists?username=MIRALEE").status, 200);
}

// Equal status and text keep the reply from revealing which names have an account.
TEST_F(AccountsTest, WrongPasswordAndUnknownUserGetTheSameRefusal) {
    client().sign_up("mira");
    for (const auto& body : {credentials("mira", "wrong password"), credentials("nobody", "whatever123")}) {
        auto c = client();
        auto reply = c.post("/api/login", body);
        EXPECT_EQ(reply.status, 401);
        EXPECT_EQ(reply.json()["error"], "Invalid username or password");
        EXPECT_TRUE(c.cookie().empty());
    }
}

// A refused log-in must leave the session the client already has untouched: no new cookie is sent
// and the old one still opens the playlists.
TEST_F(AccountsTest, EmptyPasswordLogInFailsAndKeepsTheExistingSession) {
    auto c = client();
    c.sign_up("mira");
    auto session = c.cookie();
    auto reply = c.post("/api/login", credentials("mira", ""));
    EXPECT_EQ(reply.status, 401);
    EXPECT_FALSE(reply.headers.has("Set-Cookie"));
    EXPECT_EQ(c.cookie(), session);
    EXPECT_EQ(c.get("/playlists?username=mira").status, 200);
    // Start-up sends this on every page load; it must never lock the user out.
    for (int i = 0; i < 8; ++i) c.post("/api/login", credentials("mira", ""));
    // Nine log-ins with an empty password came before this, more than the five failures that
    // trigger the brake, so they must not be counted as guesses.
    EXPECT_EQ(client().post("/api/login", credentials("mira", "correct horse")).status, 200);
}

TEST_F(AccountsTest, RepeatedFailuresForOneNameAreSlowedDown) {
    client().sign_up("mira");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(client().post("/api/login", credentials("mira", "wrong password")).status, 401);
    // The right password in a different case: the failures were counted for "mira", so the 429
    // shows that capitals do not get round the brake and that it applies whatever the password.
    auto braked = client().post("/api/login", credentials("MIRA", "correct horse"));
    EXPECT_EQ(braked.status, 429);
    EXPECT_TRUE(braked.headers.has("Retry-After"));
    EXPECT_TRUE(braked.json()["error"].is_string());
    // Other names are not affected.
    client().sign_up("other");
    EXPECT_EQ(client().post("/api/login", credentials("other", "correct horse")).status, 200);
}

// The five failures count for this name from this address. The stranger is braked even with the
// right password, while the owner, coming from another address, still gets in.
TEST_F(AccountsTest, GuessesFromAnotherAddressDoNotLockTheOwnerOut) {
    client().sign_up("mira");
    Client stranger(port(), 0x7f000002);  // 127.0.0.2
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stranger.post("/api/login", credentials("mira", "guess")).status, 401);
    EXPECT_EQ(stranger.post("/api/login", credentials("mira", "correct horse")).status, 429);
    EXPECT_EQ(client().post("/api/login", credentials("mira", "correct horse")).status, 200);
}

TEST_F(AccountsTest, GuessesFromManyAddressesAreSlowedForTheName) {
    client().sign_up("mira");
    // Five addresses with five guesses each: each within its own brake, 25 for the name in all.
    for (std::uint32_t address = 0x7f000002; address < 0x7f000007; ++address) {
        Client guesser(port(), address);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(guesser.post("/api/login", credentials("mira", "guess")).status, 401);
    }
    // A sixth address that has not guessed yet, so its own count is zero; only the total of 25 for
    // the name can brake it.
    auto braked = Client(port(), 0x7f000007).post("/api/login", credentials("mira", "correct horse"));
    EXPECT_EQ(braked.status, 429);
    EXPECT_TRUE(braked.headers.has("Retry-After"));
}

// Checking the brake and counting the guess must act as one step on the server. If they were
// separate, several of the 30 parallel requests could pass the check before any failure was
// counted, and more than five would get 401.
TEST_F(AccountsTest, AParallelBurstOfGuessesGetsNoMoreTriesThanTheBrakeAllows) {
    client().sign_up("mira");
    constexpr int kGuesses = 30;
    std::vector<int> statuses(kGuesses, 0);
    std::vector<std::thread> guessers;
    for (int i = 0; i < kGuesses; ++i) {
        guessers.emplace_back([&, i] {
            // Each thread writes only its own element, so no lock is needed; the counting starts
            // after all threads have been joined. `i` is captured by value because the loop goes
            // on changing it.
            statuses[i] = client().post("/api/login", credentials("mira", "guess " + std::to_string(i))).status;
        });
    }
    for (auto& t : guessers) t.join();
    auto evaluated = std::count(statuses.begin(), statuses.end(), 401);
    auto braked = std::count(statuses.begin(), statuses.end(), 429);
    EXPECT_EQ(evaluated, 5);
    EXPECT_EQ(braked, kGuesses - 5);
    // The right password is braked too until the delay has passed.
    EXPECT_EQ(client().post("/api/login", credentials("mira", "correct horse")).status, 429);
}

// Four failures stay below the limit of five. Without the reset by the log-in in between, the
// second round would bring the total to eight and the last log-in would be braked.
TEST_F(AccountsTest, ASuccessfulLogInForgetsEarlierFailures) {
    client().sign_up("mira");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(client().post("/api/login", credentials("mira", "wrong password")).status, 401);
    EXPECT_EQ(client().post("/api/login", credentials("mira", "correct horse")).status, 200);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(client().post("/api/login", credentials("mira", "wrong password")).status, 401);
    EXPECT_EQ(client().post("/api/login", credentials("mira", "correct horse")).status, 200);
}

TEST_F(AccountsTest, LogOutEndsTheSession) {
    auto c = client();
    c.sign_up("mira");
    auto session = c.cookie();
    EXPECT_EQ(c.request("POST", "/api/logout", std::nullopt).status, 200);
    // The old cookie is sent by hand from a new client, so the 401 shows that the server ended the
    // session, not merely that the first client dropped its cookie.
    auto stale = client();
    EXPECT_EQ(stale.request("GET", "/playlists", std::nullopt, "Cookie: " + session + "\r\n").status, 401);
}

}  // namespace
}  // namespace orvel::catalogue::testing
