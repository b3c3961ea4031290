// User accounts: sign-up, log-in with brakes on repeated failures (per name and client address, and
// a gentler one per name), and sessions named by
// a random token that the client keeps in a cookie (the database keeps only its digest).
#pragma once

#include "catalogue/src/accounts/secrets.h"
#include "catalogue/src/storage/pool.h"

#include <optional>
#include <semaphore>
#include <string>

namespace orvel::catalogue {

struct User {
    std::int64_t id = 0;
    std::string name;
};

struct AuthReply {
    int status = 200;           // HTTP status to answer
    std::string error;          // message for a refusal
    std::optional<User> user;   // set on success
    std::string session_token;  // set on success
    int retry_after = 0;        // seconds, for 429
};

inline constexpr int kSessionDays = 30;

// Characters (code points) of UTF-8 text: limits that users read are counted in characters.
std::size_t utf8_length(std::string_view s);

class Accounts {
public:
    Accounts(ConnectionPool& pool, HashCost cost);
    Result<void> init();

    Result<AuthReply> register_user(const std::string& name, const std::string& password);
    // `client_address` is the peer's "ip:port"; only its address part counts.
    Result<AuthReply> log_in(const std::string& name, const std::string& password,
                             const std::string& client_address = {});
    // The same check as log_in, braked the same way, without starting a session: `user` is set when
    // the password is right.
    Result<AuthReply> check_password(const std::string& name, const std::string& password,
                                     const std::string& client_address = {});
    Result<std::optional<User>> user_for_session(const std::string& token);
    Result<void> end_session(const std::string& token);

    static bool valid_user_name(std::string_view name);

private:
    Result<AuthReply> start_session(const User& user, int status);
    // Counts a log-in attempt as failed until it succeeds; runs inside the brake check's write.
    static Result<void> reserve_attempt(Database& db, const std::string& name_key);

    ConnectionPool& pool_;
    HashCost cost_;
    // A hash to check against when the name is unknown, so that both refusals take the same time.
    std::string decoy_hash_;
    // argon2id needs tens of MiB per computation; a few at once is plenty.
    std::counting_semaphore<8> hashing_{2};
};

}  // namespace orvel::catalogue
