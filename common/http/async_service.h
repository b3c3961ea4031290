// Serving a request on the connection's event loop instead of a worker thread: for answers that
// mostly wait on other sockets (the catalogue proxy), so that waiting parks no thread.
#pragma once

#include "common/http/event_loop.h"
#include "common/http/message.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
