// A small HTTP/1.1 server on loopback. A few event-loop threads accept connections and read request
// heads; a request that an async service claims is answered on its loop (the catalogue proxy, which
// mostly waits on other sockets), every other one runs its handler on a worker thread with blocking
// reads and writes straight to the socket. Keep-alive, request bodies streamed to handlers, responses
// streamed to the client; parsing is Boost.Beast's. A slow or vanished client only ever holds its own
// connection.
#pragma once

#include "common/http/async_service.h"
#include "common/http/message.h"
#include "common/result.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvel::http {

struct ServerOptions {
    std::string bind_address = "127.0.0.1";
    // First port tried; 0 asks the system for any free port.
    std::uint16_t port = 0;
    // How many further ports are tried when `port` is taken.
    int port_attempts = 1;
    // A client that sends nothing for this long (idle keep-alive or stalled request) is dropped.
    int idle_timeout_ms = 30000;
    // A client that accepts no response bytes for this long is dropped.
    int write_timeout_ms = 30000;
    // Largest request head (request line and fields) accepted.
    std::size_t max_header_bytes = 64 * 1024;
    // Connections open at once that read a request head or body or are served by a handler thread. When
    // they are all taken, a new client takes the slot of the connection that has waited longest for its
    // next request head or is still sending its body (an idle or a dawdling one); only when none is
    // waiting do new clients queue.
    int max_connections = 256;
    // Event-loop threads.
    int loop_threads = 2;
    // A request head must be complete this long after its first byte, however steadily it trickles in.
    int head_timeout_ms = 10000;
    // Connections whose request waits on another server (see AsyncService::forwards) count here instead
    // of against max_connections, so that any number of them waiting never takes the capacity that local
    // answers need. Beyond it such requests are refused with 503.
    int max_forwarded = 1024;
    // Request bodies are received on the loop, holding no worker thread, up to this many bytes; a longer
    // one (or one that says it is longer) streams to its handler from there.
    std::size_t max_buffered_body_bytes = 1 << 20;
    // A body received on the loop must be complete this long after the head, however steadily it trickles.
    int body_timeout_ms = 60000;
    // ... and, once its first `body_rate_grace_ms` have passed, must have come at least this fast on average.
    std::size_t min_body_bytes_per_second = 1024;
    int body_rate_grace_ms = 3000;
};

class Server {
public:
    Server(ServerOptions options, Handler handler, AsyncServiceFactory async_services = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts the loops.
    Result<void> start();
    // Stops accepting, ends every open connection (waiting for handlers at work) and the loops.
    void stop();

    std::uint16_t port() const { return port_; }

private:
    struct Loop;
    void accept_ready(Loop& loop);
    bool make_room(Loop& loop, const class LoopConnection* keep);
    void connection_closed(Loop& loop, int fd, bool forwarded);
    void capacity_changed(Loop& loop);
    void watch_listener(Loop& loop);
    void arm_sweep(Loop& loop);

    ServerOptions options_;
    Handler handler_;
    AsyncServiceFactory async_services_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    bool started_ = false;
    std::vector<std::unique_ptr<Loop>> loops_;
    std::unique_ptr<class WorkerPool> workers_;
    std::unique_ptr<class WorkerPool> forward_workers_;  // for forwarded requests that a handler thread serves
    std::mutex mu_;
    std::condition_variable all_closed_;
    int open_connections_ = 0;
};

}  // namespace orvel::http
