// The catalogue server's base address: https, or plain http to a loopback host (our local reference
// server); a scheme and a host, no path and no query.
#pragma once

#include "common/result.h"

#include <string>
#include <string_view>

namespace orvel::proxy {

struct CatalogueAddress {
    std::string scheme;  // "https" or "http"
    std::string host;    // host[:port], the value of the forwarded Host field
    std::string origin() const { return scheme + "://" + host; }
};

Result<CatalogueAddress> parse_catalogue_address(std::string_view url);

}  // namespace orvel::proxy
