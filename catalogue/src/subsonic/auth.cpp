/*
 * Turns the arguments of a Subsonic call into the user it acts for, or into the failure to answer
 * with. The arguments are first sorted into one kind of credentials, before the database is
 * touched. A key is then looked up over a pooled connection. A password goes to the remembered
 * digests and, on a miss, to the account check, whose success is remembered for the next call. A
 * mutex guards the remembered entries, and the digest is computed before it is taken.
 */
#include "catalogue/src/subsonic/auth.h"

#include "catalogue/src/subsonic/api_keys.h"

#include <sodium.h>

#include <cstdio>

namespace orvel::catalogue::subsonic {
namespace {

constexpr auto kRememberFor = std::chrono::minutes(5);
constexpr std::size_t kMostRemembered = 1024;

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The detail goes to stderr, and the client gets only a general message.
Failure internal(const Error& error) {
    std::fputs(("error: " + error.message + "\n").c_str(), stderr);
    return Failure{kGeneric, "The server could not check the credentials"};
}

}  // namespace

std::optional<std::string> decode_password(std::string_view sent) {
    // enc:6869 gives hi: 6 * 16 + 8 is 104, the letter h. A plain password that itself begins with
    // enc: is also taken as hexadecimal.
    if (!sent.starts_with("enc:")) return std::string(sent);
    auto hex = sent.substr(4);
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int high = hex_digit(hex[i]), low = hex_digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

std::variant<Credentials, Failure> read_credentials(const MethodArgs& args) {
    auto key = args.get("apiKey");
    auto user = args.get("u");
    bool token = args.has("t") || args.has("s");
    auto password = args.get("p");
    if (key) {
        if (user || token || password)
            return Failure{kConflictingMechanisms, "Multiple conflicting authentication mechanisms provided"};
        if (key->empty()) return Failure{kInvalidApiKey, "Invalid API key"};
        return Credentials{ApiKeyCredentials{*key}};
    }
    // The conflict test comes before the token refusal, so t with p is reported as conflicting and
    // t alone as unsupported.
    if (token && password)
        return Failure{kConflictingMechanisms, "Multiple conflicting authentication mechanisms provided"};
    if (token)
        return Failure{kTokenNotSupported,
                       "Token authentication is not supported: the password is never kept in the clear. Use an API "
                       "key (Settings, Apps and devices)"};
    if (!user || user->empty()) return Failure{kMissingParameter, "Required parameter is missing: apiKey, or u and p"};
    // An empty p counts as present and goes on to the account check.
    if (!password) return Failure{kMissingParameter, "Required parameter is missing: p"};
    auto decoded = decode_password(*password);
    if (!decoded) return Failure{kWrongCredentials, "Wrong username or password"};
    return Credentials{PasswordCredentials{*user, *decoded}};
}

// The key is random for each object, so digests match only within the life of one PasswordMemory.
PasswordMemory::PasswordMemory() : key_(crypto_generichash_KEYBYTES, '\0') {
    randombytes_buf(key_.data(), key_.size());
}

std::string PasswordMemory::digest(const PasswordCredentials& credentials) const {
    // The zero byte marks where the name ends: without it, user ab with password c and user a with
    // password bc would give the same digest.
    std::string input = credentials.user + '\0' + credentials.password;
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(input.data()), input.size(),
                       reinterpret_cast<const unsigned char*>(key_.data()), key_.size());
    return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::optional<User> PasswordMemory::recall(const PasswordCredentials& credentials) {
    auto d = digest(credentials);
    std::lock_guard lock(mu_);
    auto it = entries_.find(d);
    if (it == entries_.end()) return std::nullopt;
    // Expiry is checked on reading, so an entry that is not asked for again stays until the map is
    // cleared.
    if (it->second.until < std::chrono::steady_clock::now()) {
        entries_.erase(it);
        return std::nullopt;
    }
    return it->second.user;
}

void PasswordMemory::remember(const PasswordCredentials& credentials, const User& user) {
    auto d = digest(credentials);
    std::lock_guard lock(mu_);
    // Clearing the whole map holds it to 1024 entries without tracking their age; a forgotten
    // login costs one more slow check.
    if (entries_.size() >= kMostRemembered) entries_.clear();
    entries_[d] = Entry{user, std::chrono::steady_clock::now() + kRememberFor};
}

std::variant<User, Failure> Authenticator::authenticate(const MethodArgs& args) {
    auto read = read_credentials(args);
    if (auto* failure = std::get_if<Failure>(&read)) return *failure;
    auto& credentials = std::get<Credentials>(read);
    if (auto* key = std::get_if<ApiKeyCredentials>(&credentials)) {
        auto db = pool_.acquire();
        if (!db) return internal(db.error());
        auto user = ApiKeyStore(**db).user_for_key(key->key);
        if (!user) return internal(user.error());
        if (!user.value()) return Failure{kInvalidApiKey, "Invalid API key"};
        return *user.value();
    }
    auto& password = std::get<PasswordCredentials>(credentials);
    if (auto known = memory_.recall(password)) return *known;
    auto checked = accounts_.check_password(password.user, password.password);
    if (!checked) return internal(checked.error());
    if (!checked->user) {
        // Status 429 passes on the account check's own message; other refusals share one wording.
        auto message = checked->status == 429 ? checked->error : std::string("Wrong username or password");
        return Failure{kWrongCredentials, message};
    }
    memory_.remember(password, *checked->user);
    return *checked->user;
}

}  // namespace orvel::catalogue::subsonic
