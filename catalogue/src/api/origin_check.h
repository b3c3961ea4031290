// Which pages may change state here. A browser names the page behind every POST, PUT and DELETE in
// its Origin field; requests from a page of another site are refused, so that a site the user visits
// cannot act with the user's session cookie. Accepted:
//   - no Origin at all (programs other than browsers, which hold no one else's cookie);
//   - the catalogue's own origin (the Origin's host and port equal the request's Host);
//   - pages on a loopback address, "http://127.0.0.1:PORT", "http://localhost:PORT" or
//     "http://[::1]:PORT" with any port: Orvel's desktop host serves its page there and forwards the
//     page's requests with the page's Origin unchanged (the Host it sends is the catalogue's own);
//   - the origins listed with --allow-origins (a web front served from its own site).
#pragma once

#include "common/http/message.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvel::catalogue {

bool is_state_changing(std::string_view method);

// True when a request with this Origin field (and Host field) may change state.
bool origin_allowed(std::string_view origin, std::string_view host, const std::vector<std::string>& extra_origins);

// Splits "a, b,c" into the listed origins, each without a trailing slash.
std::vector<std::string> parse_origin_list(std::string_view text);

// Wraps a handler: state-changing requests from an origin that is not allowed are answered 403.
http::Handler with_origin_check(std::vector<std::string> extra_origins, http::Handler inner);

}  // namespace orvel::catalogue
