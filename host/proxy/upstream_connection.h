// One kept-open connection to the catalogue server. libcurl opens it (name lookup, outbound proxy
// settings from the environment, TLS with certificate checks) and afterwards only carries bytes over it;
// the HTTP/1.1 framing on the connection is the proxy's own, which costs a fraction of a libcurl
// transfer per request.
#pragma once

#include "common/result.h"
#include "host/proxy/catalogue_address.h"

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orvel::proxy {

// The most one receive takes from the connection.
inline constexpr std::size_t kLargestRead = 256 * 1024;

class UpstreamConnection {
public:
    // Blocks until the connection (and its TLS session) stands or fails; gives up early once `cancelled`
    // turns true. Fails with libcurl's text, e.g. "Failed to connect to ... : Connection refused".
    static Result<std::unique_ptr<UpstreamConnection>> open(const CatalogueAddress& address,
                                                            const std::atomic<bool>& cancelled);
    ~UpstreamConnection();
    UpstreamConnection(const UpstreamConnection&) = delete;
    UpstreamConnection& operator=(const UpstreamConnection&) = delete;

    // The descriptor to wait on; owned by the connection.
    int socket() const { return socket_; }

    // Neither call blocks: `would_block` asks to wait for the socket; `closed` is the peer's end of stream.
    struct Io {
        std::size_t bytes = 0;
        bool would_block = false;
        bool closed = false;
        std::string error;  // set on failure
    };
    Io send(std::string_view data);
    // Reads until `size` is filled or nothing more is ready (TLS may hold decrypted bytes the socket no
    // longer signals, so a reader stops only at `would_block`; a plain connection also stops at a short read).
    Io receive(char* buffer, std::size_t size);
    // Whether the socket carries the HTTP bytes themselves (no TLS on it), so they may be moved without
    // passing through libcurl.
    bool plain() const { return plain_; }

    // Whether a request has gone over this connection before: an answer that breaks off before its first
    // byte on a reused connection is the server having closed it meanwhile, not a failure of the server.
    bool reused = false;
    std::chrono::steady_clock::time_point idle_since;

private:
    UpstreamConnection(CURL* curl, int socket, bool plain) : curl_(curl), socket_(socket), plain_(plain) {}
    CURL* curl_;
    int socket_;
    bool plain_;
};

}  // namespace orvel::proxy
