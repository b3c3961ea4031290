// A small HTTP/1.1 server on loopback: one thread per connection, keep-alive, request bodies streamed
// to handlers, responses streamed to the client. Parsing is Boost.Beast's; sockets are our own RAII
// handles with poll() time limits so that a slow or vanished client only ever holds its own thread.
#pragma once

#include "common/http/message.h"
#include "common/result.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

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
    // Connections served at once; further ones wait in the listen queue.
    int max_connections = 256;
};

class Server {
public:
    Server(ServerOptions options, Handler handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and starts accepting on a thread of its own.
    Result<void> start();
    // Stops accepting, closes every open connection and waits for their threads.
    void stop();

    std::uint16_t port() const { return port_; }

private:
    void accept_loop();
    void serve_connection(int fd, std::string peer);

    ServerOptions options_;
    Handler handler_;
    int listen_fd_ = -1;
    int wake_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::condition_variable idle_;
    std::set<int> open_fds_;
    int active_ = 0;
};

}  // namespace orvel::http
