// Secrets the server must send on in the clear (a ListenBrainz token) are kept sealed in the database
// with a key in the data folder (readable by its owner only), so a copy of the database alone gives
// none of them away.
#pragma once

#include "common/result.h"

#include <optional>
#include <string>

namespace orvel::catalogue {

class TokenSeal {
public:
    // Reads the key file, making it the first time.
    static Result<TokenSeal> open(const std::string& data_dir);
    std::string seal(const std::string& secret) const;
    // Nothing when the sealed text is damaged or was sealed with another key.
    std::optional<std::string> unseal(const std::string& sealed) const;

private:
    explicit TokenSeal(std::string key) : key_(std::move(key)) {}
    std::string key_;
};

}  // namespace orvel::catalogue
