/*
 * Wraps libsodium for the account code: salted argon2id hashes for passwords, random hexadecimal
 * tokens for sessions and a fast digest for looking tokens up. init_crypto must succeed before the
 * rest is used.
 */
#include "catalogue/src/accounts/secrets.h"

#include <sodium.h>

namespace orvel::catalogue {
namespace {

std::string to_hex(const unsigned char* data, std::size_t size) {
    // One byte more than the digits, for the terminating NUL that sodium_bin2hex writes and
    // pop_back removes.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), data, size);
    hex.pop_back();
    return hex;
}

}  // namespace

HashCost HashCost::interactive() { return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE}; }
HashCost HashCost::minimum() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

Result<void> init_crypto() {
    // sodium_init returns 1 when it has already run, so only negative values are failures.
    if (sodium_init() < 0) return make_error("failed to initialise libsodium");
    return {};
}

Result<std::string> hash_password(std::string_view password, HashCost cost) {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), cost.ops, cost.memory,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return make_error("failed to hash password: out of memory");
    // The text carries its own salt and cost, which is why verify_password takes no HashCost.
    return std::string(out);
}

bool verify_password(const std::string& hash, std::string_view password) {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string new_session_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return to_hex(bytes, sizeof bytes);
}

std::string session_token_digest(std::string_view token) {
    // Unsalted, so the same token always gives the same digest and can be found by it.
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(token.data()), token.size(),
                       nullptr, 0);
    return to_hex(digest, sizeof digest);
}

}  // namespace orvel::catalogue
