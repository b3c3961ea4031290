// The catalogue proxy: requests under /api, /stream and /playlists, and the follow paths
// /artists/follow, /artists/unfollow and /artists/followed, go to the catalogue server unchanged but
// for their address; everything else goes on to the next handler (the asset tree).
#pragma once

#include "common/http/message.h"
#include "host/proxy/catalogue_address.h"

#include <chrono>
#include <string>
#include <string_view>

namespace orvel::proxy {

// Byte-wise, case-sensitive test on the percent-decoded path: the prefixes, or a follow path exactly.
bool is_forwarded_path(std::string_view decoded_path);

// The query as forwarded: unchanged, unless it holds a raw ';' or a malformed '%' escape, in which
// case it is rebuilt from its parseable pairs with the keys sorted.
std::string forwarded_query(std::string_view raw_query);

// Builds the proxy once for the catalogue address; a request with no answer byte `answer_timeout` after it
// came gets 504.
http::Handler newAPIProxy(const CatalogueAddress& address, std::chrono::milliseconds answer_timeout);

// Wraps `next`: forwarded paths go to the proxy (built here, once), the rest to `next`.
http::Handler withAPIProxy(http::Handler next, const CatalogueAddress& address,
                           std::chrono::milliseconds answer_timeout);

}  // namespace orvel::proxy
