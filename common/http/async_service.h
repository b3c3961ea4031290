// Serving a request on the connection's event loop instead of a worker thread: for answers that
// mostly wait on other sockets (the catalogue proxy), so that waiting parks no thread.
#pragma once

#include "common/http/event_loop.h"
#include "common/http/message.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::http {

// One answer written from the loop thread, never blocking it. The head goes out with the first body
// piece (or the end), so a small answer is one send.
class AsyncResponse {
public:
    virtual ~AsyncResponse() = default;
    virtual void send_head(int status, const Headers& headers, std::optional<std::uint64_t> content_length) = 0;
    // Queues a body piece; false when the client is gone or the piece breaks the declared length.
    virtual bool write(std::string_view data) = 0;
    virtual void finish() = 0;
    // Ends the exchange without completing the body: the client sees a cut answer (connection closed).
    virtual void abort() = 0;
    virtual bool head_sent() const = 0;
    // True while more is queued for the client than it has taken; the producer should wait for `wake`.
    virtual bool congested() const = 0;
    // Called (later, from the loop, never inside write()) when a congestion clears or the client goes.
    virtual void on_wake(std::function<void()> wake) = 0;
    virtual bool client_gone() const = 0;

    // Body bytes moved inside the kernel from a socket to the client, never copied through this process:
    // for long bodies of a declared length read from a connection without TLS.
    struct Spliced {
        std::size_t bytes = 0;      // taken from the socket; they reach the client in order
        bool source_empty = false;  // the socket has nothing now: wait until it is readable
        bool source_ended = false;  // the socket's peer has ended its stream
        bool client_full = false;   // the client has not taken earlier bytes yet: wait for `wake`
        std::string error;          // reading the socket failed
    };
    // Whether splice_from may carry the rest of the body: its head is given, with a declared length.
    virtual bool can_splice() const { return false; }
    // Takes up to `size` body bytes from the non-blocking `socket`. A client that fails meanwhile is
    // client_gone() afterwards.
    virtual Spliced splice_from(int /*socket*/, std::size_t /*size*/) {
        return {.error = "failed to splice: not supported"};
    }
};

// Serves some requests on one event loop; the server makes one per loop thread.
class AsyncService {
public:
    virtual ~AsyncService() = default;
    // Whether this service answers the request. Only asked for requests without a body.
    virtual bool claims(const Request& request) = 0;
    // Whether the request waits on another server, whoever answers it (this service, or the handler for a
    // request with a body): such requests have a capacity of their own (ServerOptions::max_forwarded).
    virtual bool forwards(const Request&) { return false; }
    // Starts the answer; `request.body` is null here.
    virtual void serve(Request request, std::shared_ptr<AsyncResponse> out) = 0;
};

using AsyncServiceFactory = std::function<std::unique_ptr<AsyncService>(EventLoop& loop)>;

}  // namespace orvel::http
