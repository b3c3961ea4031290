// Password hashing (argon2id through libsodium) and session tokens. Only hashes are ever stored.
#pragma once

#include "common/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvel::catalogue {

struct HashCost {
    std::uint64_t ops;
    std::size_t memory;
    static HashCost interactive();
    // The cheapest cost argon2id allows; for tests only.
    static HashCost minimum();
};

Result<void> init_crypto();
Result<std::string> hash_password(std::string_view password, HashCost cost);
bool verify_password(const std::string& hash, std::string_view password);

// 256 random bits as hexadecimal text.
std::string new_session_token();
// What the database keeps of a session token.
std::string session_token_digest(std::string_view token);

}  // namespace orvel::catalogue
