// API keys: long random secrets a user makes for one app each and can revoke. The database keeps only
// their digests; the key itself is shown once, when it is made.
#pragma once

#include "catalogue/src/accounts/accounts.h"
#include "catalogue/src/storage/sqlite.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orvel::catalogue {

struct NewApiKey {
    nlohmann::json record;  // {id, name, createdAt, lastUsedAt}
    std::string key;        // the only time it is seen
};

inline constexpr std::size_t kLongestKeyName = 64;  // characters
inline constexpr int kMostKeysPerUser = 50;

class ApiKeyStore {
public:
    explicit ApiKeyStore(Database& db) : db_(db) {}

    // {keys: [{id, name, createdAt, lastUsedAt}]}, oldest first; times in seconds since 1970.
    Result<nlohmann::json> list(std::int64_t user_id);
    // Nothing when the user already has kMostKeysPerUser keys.
    Result<std::optional<NewApiKey>> create(std::int64_t user_id, const std::string& name);
    Result<bool> revoke(std::int64_t user_id, std::int64_t key_id);
    // The key's user, marking the key used; nothing for an unknown or revoked key.
    Result<std::optional<User>> user_for_key(const std::string& key);

private:
    Database& db_;
};

}  // namespace orvel::catalogue
