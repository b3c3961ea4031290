// Who a Subsonic call acts for. An API key (apiKey) alone, or a user name with a password (p, plain or
// "enc:" and hexadecimal), checked and braked like the page's log-in. Token authentication (t and s)
// needs the password in the clear, which is never kept, so it is refused with its documented error.
#pragma once

#include "catalogue/src/accounts/accounts.h"
#include "catalogue/src/storage/pool.h"
#include "catalogue/src/subsonic/args.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace orvel::catalogue::subsonic {

struct ApiKeyCredentials {
    std::string key;
};
struct PasswordCredentials {
    std::string user;
    std::string password;
};
using Credentials = std::variant<ApiKeyCredentials, PasswordCredentials>;

// The credentials a call carries, or the failure that refuses them before any look-up.
std::variant<Credentials, Failure> read_credentials(const MethodArgs& args);
// A password as sent: "enc:" followed by hexadecimal is the hex-encoded password; nothing when that hex is
// malformed.
std::optional<std::string> decode_password(std::string_view sent);

// Remembers passwords checked right for a few minutes (as keyed digests, in memory only), so a client
// that sends its password with every call costs one slow hash, not one per call.
class PasswordMemory {
public:
    PasswordMemory();
    std::optional<User> recall(const PasswordCredentials& credentials);
    void remember(const PasswordCredentials& credentials, const User& user);

private:
    std::string digest(const PasswordCredentials& credentials) const;
    struct Entry {
        User user;
        std::chrono::steady_clock::time_point until;
    };
    std::string key_;
    std::mutex mu_;
    std::unordered_map<std::string, Entry> entries_;
};

class Authenticator {
public:
    Authenticator(ConnectionPool& pool, Accounts& accounts) : pool_(pool), accounts_(accounts) {}
    std::variant<User, Failure> authenticate(const MethodArgs& args);

private:
    ConnectionPool& pool_;
    Accounts& accounts_;
    PasswordMemory memory_;
};

}  // namespace orvel::catalogue::subsonic
