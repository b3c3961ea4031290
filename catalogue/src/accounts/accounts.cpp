/*
 * Registers users, checks passwords and keeps sessions, all as rows in the database reached
 * through the pool. Sign-up and log-in both end in start_session, which stores a token's digest
 * and hands the token itself back in the reply. A log-in first passes check_password, where one
 * immediate transaction reads the brakes, counts the attempt and fetches the stored hash, and the
 * slow verification follows after the commit. Refusals come back as an AuthReply without a user,
 * while database and hashing failures come back as an error Result. init() has to succeed before
 * the other calls, because it prepares libsodium and the decoy hash.
 */
#include "catalogue/src/accounts/accounts.h"
#include "common/text/ascii.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace orvel::catalogue {
namespace {

// How many failures in a row a brake lets through before each next try must wait, and how long.
struct BrakeRule {
    // Below this count there is no wait; the count that equals it brings the first delay.
    std::int64_t free_failures;
    // Doubles with each further failure until longest_delay_seconds caps it.
    std::int64_t first_delay_seconds;
    std::int64_t longest_delay_seconds;
};
// Guesses from one address at one name are slowed hard. Every address together is slowed too, but
// more gently, so that guessing from many addresses still gets few tries while a stranger's guesses
// do not keep the owner, from their own address, out for long.
constexpr BrakeRule kPairBrake{5, 30, 15 * 60};
// Works out to 10 seconds after the 25th failure, then 20, 40 and 80, and 120 from the 29th on.
constexpr BrakeRule kNameBrake{25, 10, 2 * 60};
// Not shorter than the longest delay above; otherwise a count could start again at 1 while its
// delay was still meant to grow.
constexpr std::int64_t kFailureMemorySeconds = 15 * 60;
// The minimum is counted in characters and the maximum in bytes: the first is a rule the user
// reads, the second bounds the input given to the hash.
constexpr std::size_t kMinPasswordChars = 8;
constexpr std::size_t kMaxPasswordBytes = 1024;

// One text for an unknown name, a malformed name and a wrong password, so the answer does not tell
// which names exist.
const char* const kBadCredentials = "Invalid username or password";

// Wall-clock time, because the values are stored and compared again by later runs of the server.
std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Leaves `user` unset, which is how callers tell a refusal from a success.
AuthReply refusal(int status, std::string error) {
    AuthReply r;
    r.status = status;
    r.error = std::move(error);
    return r;
}

// For kPairBrake, 4 failures give 0, 5 give 30, 6 give 60 and 9 give 480; 10 would give 960 and is
// cut to 900. The shift stops at 10 so that a large count cannot overflow the value before the cap
// applies.
std::int64_t delay_after(const BrakeRule& rule, std::int64_t failures) {
    if (failures < rule.free_failures) return 0;
    auto shift = std::min<std::int64_t>(failures - rule.free_failures, 10);
    return std::min(rule.first_delay_seconds << shift, rule.longest_delay_seconds);
}

// The address without its port: "127.0.0.1:5000" -> "127.0.0.1", "[::1]:5000" -> "[::1]".
std::string address_without_port(const std::string& client_address) {
    auto colon = client_address.rfind(':');
    // In "[::1]" without a port the last colon lies inside the brackets, so a ']' after it means
    // there is nothing to cut.
    if (colon == std::string::npos || client_address.find(']', colon) != std::string::npos) return client_address;
    return client_address.substr(0, colon);
}

// Seconds until the brake of this key lets a try through; 0 when it does now.
Result<std::int64_t> brake_wait(Database& db, const std::string& key, const BrakeRule& rule) {
    auto q = db.query("SELECT failures, last_failure_at FROM login_failures WHERE name_key = ?1");
    if (!q) return q.error();
    q->bind(1, key);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::int64_t{0};
    // The wait runs from the last counted attempt. With 6 failures, the last one 20 seconds ago,
    // the pair brake still asks for 40 seconds.
    return std::max<std::int64_t>(0, q->int64(1) + delay_after(rule, q->int64(0)) - now_seconds());
}

// Holds one place in the semaphore for as long as it lives, so every way out of the block gives
// the place back. The constructor blocks while all places are taken. Copying is deleted because a
// copy would release a place it never acquired.
class HashSlot {
public:
    explicit HashSlot(std::counting_semaphore<8>& s) : s_(s) { s_.acquire(); }
    ~HashSlot() { s_.release(); }
    HashSlot(const HashSlot&) = delete;
    HashSlot& operator=(const HashSlot&) = delete;

private:
    std::counting_semaphore<8>& s_;
};

}  // namespace

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9, and only C3
// counts.
std::size_t utf8_length(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Accounts::Accounts(ConnectionPool& pool, HashCost cost) : pool_(pool), cost_(cost) {}

Result<void> Accounts::init() {
    if (auto r = init_crypto(); !r) return r;
    // Made with the same cost as real hashes, so checking against it takes as long; the random
    // password behind it is thrown away.
    auto decoy = hash_password(new_session_token(), cost_);
    if (!decoy) return decoy.error();
    decoy_hash_ = decoy.value();
    return {};
}

// Only ASCII passes in the default C locale, so the 32 bytes are also 32 characters. The cast is
// needed because isalnum is undefined for negative char values.
bool Accounts::valid_user_name(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    });
}

Result<AuthReply> Accounts::register_user(const std::string& name, const std::string& password) {
    if (!valid_user_name(name)) return refusal(400, "Username must be 1 to 32 letters, digits, '.', '_' or '-'");
    if (utf8_length(password) < kMinPasswordChars) return refusal(400, "Password must be at least 8 characters");
    if (password.size() > kMaxPasswordBytes) return refusal(400, "Password is too long");
    {
        // An early answer that spares the hash for a taken name. The block lets go of the
        // connection before hashing, which is slow and may also wait for a slot.
        auto db = pool_.acquire();
        if (!db) return db.error();
        auto q = (*db)->query("SELECT 1 FROM users WHERE name = ?1 COLLATE NOCASE");
        if (!q) return q.error();
        q->bind(1, name);
        auto row = q->step();
        if (!row) return row.error();
        if (row.value()) return refusal(409, "Username already taken");
    }
    // A placeholder that the block below replaces; it is declared out here so that the slot is
    // freed before the database is used again.
    Result<std::string> hash = make_error("not hashed");
    {
        HashSlot slot(hashing_);
        hash = hash_password(password, cost_);
    }
    if (!hash) return hash.error();
    auto db = pool_.acquire();
    if (!db) return db.error();
    auto q =
        (*db)->query("INSERT INTO users (name, password_hash, created_at) VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING");
    if (!q) return q.error();
    q->bind(1, name).bind(2, hash.value()).bind(3, now_seconds());
    if (auto r = q->run(); !r) return wrap_error("failed to store user", r.error());
    // A parallel sign-up of the same name may have won the race since the check above.
    if ((*db)->changes() == 0) return refusal(409, "Username already taken");
    // Read from the connection that made the insert, since SQLite keeps the last row id per
    // connection.
    User user{(*db)->last_insert_id(), name};
    return start_session(user, 201);
}

Result<AuthReply> Accounts::log_in(const std::string& name, const std::string& password,
                                   const std::string& client_address) {
    auto checked = check_password(name, password, client_address);
    // Passes on errors and refusals unchanged, including the 429 status and its retry_after.
    if (!checked || !checked->user) return checked;
    return start_session(*checked->user, 200);
}

Result<AuthReply> Accounts::check_password(const std::string& name, const std::string& password,
                                           const std::string& client_address) {
    // The page's start-up sign-in sends an empty password; refuse it without counting a failure.
    if (password.empty() || !valid_user_name(name) || password.size() > kMaxPasswordBytes)
        return refusal(401, kBadCredentials);
    // Names hold no '|', so the two kinds of key never meet.
    auto name_key = lower(name);
    auto pair_key = name_key + "|" + address_without_port(client_address);
    std::optional<User> user;
    std::string stored_hash;
    {
        // The brake check and this attempt's count are one write, taken before the slow hash: guesses
        // sent side by side queue on the write lock, and each sees the ones before it counted.
        auto db = pool_.acquire();
        if (!db) return db.error();
        auto tx = Transaction::begin(**db, TransactionKind::immediate);
        if (!tx) return wrap_error("failed to start a log-in", tx.error());
        auto pair_wait = brake_wait(**db, pair_key, kPairBrake);
        if (!pair_wait) return pair_wait.error();
        auto name_wait = brake_wait(**db, name_key, kNameBrake);
        if (!name_wait) return name_wait.error();
        // The longer of the two waits decides. Returning here comes before any write, so a try
        // made while braked neither raises the count nor restarts the delay.
        if (auto wait = std::max(*pair_wait, *name_wait); wait > 0) {
            auto r = refusal(429, "Too many failed log-ins; try again in " + std::to_string(wait) + " seconds");
            r.retry_after = static_cast<int>(wait);
            return r;
        }
        for (const auto* key : {&pair_key, &name_key})
            if (auto r = reserve_attempt(**db, *key); !r) return r.error();
        auto q = (*db)->query("SELECT id, name, password_hash FROM users WHERE name = ?1 COLLATE NOCASE");
        if (!q) return q.error();
        q->bind(1, name);
        auto found = q->step();
        if (!found) return found.error();
        if (found.value()) {
            // Takes the name as stored, so a log-in as "anna" to the account "Anna" yields "Anna".
            user = User{q->int64(0), q->text(1)};
            stored_hash = q->text(2);
        }
        // SQLite keeps a read open while a SELECT is unfinished, so the statement is reset before
        // the commit.
        q->reset();
        if (auto r = tx->commit(); !r) return wrap_error("failed to record a log-in attempt", r.error());
    }
    bool good;
    {
        HashSlot slot(hashing_);
        // Verification stands first so that it also runs for an unknown name; has_value() then
        // refuses that name whatever the decoy check says.
        good = verify_password(user ? stored_hash : decoy_hash_, password) && user.has_value();
    }
    // A failure stays counted; a success forgets the failures of this name.
    if (!good) return refusal(401, kBadCredentials);
    {
        auto db = pool_.acquire();
        if (!db) return db.error();
        // Clears this address's count and the shared count of the name; the counts of other
        // addresses at this name stay.
        auto clear = (*db)->query("DELETE FROM login_failures WHERE name_key IN (?1, ?2)");
        if (!clear) return clear.error();
        clear->bind(1, name_key).bind(2, pair_key);
        if (auto r = clear->run(); !r) return r.error();
    }
    AuthReply reply;
    reply.user = user;
    return reply;
}

// Works on the caller's connection, since a write through another one would fall outside the open
// transaction. With 4 failures and the last at second 1000, an attempt at 1900 makes 5, but one at
// 1901 starts again at 1.
Result<void> Accounts::reserve_attempt(Database& db, const std::string& name_key) {
    // Failures older than the memory window start the count again.
    auto q = db.query(
        "INSERT INTO login_failures (name_key, failures, last_failure_at) VALUES (?1, 1, ?2) "
        "ON CONFLICT (name_key) DO UPDATE SET "
        "failures = CASE WHEN ?2 - last_failure_at > ?3 THEN 1 ELSE failures + 1 END, "
        "last_failure_at = ?2");
    if (!q) return q.error();
    q->bind(1, name_key).bind(2, now_seconds()).bind(3, kFailureMemorySeconds);
    if (auto r = q->run(); !r) return wrap_error("failed to count a log-in attempt", r.error());
    return {};
}

Result<AuthReply> Accounts::start_session(const User& user, int status) {
    auto token = new_session_token();
    auto db = pool_.acquire();
    if (!db) return db.error();
    auto now = now_seconds();
    // Each new session also clears out the expired ones. The bound matches user_for_session, which
    // needs expires_at to be later than now: at that very second a session is over.
    auto sweep = (*db)->query("DELETE FROM sessions WHERE expires_at <= ?1");
    if (!sweep) return sweep.error();
    sweep->bind(1, now);
    if (auto r = sweep->run(); !r) return r.error();
    auto q = (*db)->query("INSERT INTO sessions (token_hash, user_id, expires_at) VALUES (?1, ?2, ?3)");
    if (!q) return q.error();
    q->bind(1, session_token_digest(token)).bind(2, user.id).bind(3, now + kSessionDays * 24 * 3600);
    if (auto r = q->run(); !r) return wrap_error("failed to store session", r.error());
    AuthReply reply;
    reply.status = status;
    reply.user = user;
    reply.session_token = token;
    return reply;
}

Result<std::optional<User>> Accounts::user_for_session(const std::string& token) {
    // Real tokens have 64 characters, so an overlong cookie is turned away without hashing it or
    // using a connection. An empty optional means "not signed in"; an error means the lookup
    // itself failed.
    if (token.empty() || token.size() > 128) return std::optional<User>();
    auto db = pool_.acquire();
    if (!db) return db.error();
    auto q = (*db)->query(
        "SELECT u.id, u.name FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?1 AND s.expires_at "
        "> ?2");
    if (!q) return q.error();
    q->bind(1, session_token_digest(token)).bind(2, now_seconds());
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<User>();
    return std::optional<User>(User{q->int64(0), q->text(1)});
}

// An empty or unknown token also succeeds, so ending a session twice does no harm.
Result<void> Accounts::end_session(const std::string& token) {
    if (token.empty()) return {};
    auto db = pool_.acquire();
    if (!db) return db.error();
    auto q = (*db)->query("DELETE FROM sessions WHERE token_hash = ?1");
    if (!q) return q.error();
    q->bind(1, session_token_digest(token));
    return q->run();
}

}  // namespace orvel::catalogue
