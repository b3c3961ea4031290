// A catalogue stand-in that answers with bytes written by hand, in small slices, for the framings and
// connection behaviour our own server never produces (interim answers, chunk extensions, trailers,
// bodies that run to the close, connections dropped between or instead of answers).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::testing {

class ScriptedUpstream {
public:
    struct Reply {
        std::string bytes;         // written as is, a few bytes at a time
        bool close_after = false;  // close the connection once written
        std::size_t slice = 5;     // bytes written at a time
    };
    // Called for each request head received; `connection` counts accepted connections from 0 and
    // `request` the requests on that connection. Answering nothing (empty bytes, close_after) drops it.
    using Script = std::function<Reply(int connection, int request, const std::string& head)>;

    explicit ScriptedUpstream(Script script);
    ~ScriptedUpstream();
    std::uint16_t port() const { return port_; }
    int connections() const { return connections_; }

private:
    void accept_loop();
    void serve(int fd, int connection);

    Script script_;
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::vector<int> open_fds_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace orvel::testing
