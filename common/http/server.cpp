#include "common/http/server.h"

#include "common/http/event_loop.h"
#include "common/http/loop_connection.h"
#include "common/http/worker_pool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <unordered_map>

namespace orvel::http {

struct Server::Loop {
    std::unique_ptr<EventLoop> events;
    std::unique_ptr<AsyncService> service;
    std::unique_ptr<LoopShare> share;
    std::unordered_map<int, std::shared_ptr<LoopConnection>> connections;
    std::size_t limit = 1;    // of general slots
    std::size_t general = 0;  // connections holding a general slot
    std::size_t forwarded_limit = 1;
    std::size_t forwarded = 0;  // connections holding a forwarded slot
    bool listening = false;
    bool sweep_armed = false;
    std::thread thread;
};

namespace {

std::string peer_name(const sockaddr_in& addr) {
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(addr.sin_port));
}

// Blocking reads and writes of a worker give up after these limits; the loop keeps its own.
void set_time_limits(int fd, int read_ms, int write_ms) {
    auto set = [fd](int option, int ms) {
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
    };
    set(SO_RCVTIMEO, read_ms);
    set(SO_SNDTIMEO, write_ms);
}

}  // namespace

Server::Server(ServerOptions options, Handler handler, AsyncServiceFactory async_services)
    : options_(std::move(options)), handler_(std::move(handler)), async_services_(std::move(async_services)) {}

Server::~Server() { stop(); }

Result<void> Server::start() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return make_error(std::string("failed to create socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, options_.bind_address.c_str(), &addr.sin_addr) != 1) {
        ::close(fd);
        return make_error("failed to parse listen address: " + options_.bind_address);
    }
    int attempts = options_.port == 0 ? 1 : std::max(1, options_.port_attempts);
    int last_errno = 0;
    bool bound = false;
    for (int i = 0; i < attempts && !bound; ++i) {
        int port = options_.port == 0 ? 0 : options_.port + i;
        if (port > 65535) break;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            bound = true;
        else
            last_errno = errno;
    }
    if (!bound) {
        ::close(fd);
        return make_error("failed to bind " + options_.bind_address + ":" + std::to_string(options_.port) + ": " +
                          std::strerror(last_errno));
    }
    if (::listen(fd, 512) != 0) {
        int e = errno;
        ::close(fd);
        return make_error(std::string("failed to listen: ") + std::strerror(e));
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen_fd_ = fd;

    workers_ = std::make_unique<WorkerPool>(std::max(1, options_.max_connections));
    // Forwarded requests with a body are few; past this many at once they queue behind each other, never
    // in front of local answers.
    forward_workers_ = std::make_unique<WorkerPool>(std::clamp(options_.max_forwarded, 1, 64));
    int loop_count = std::max(1, options_.loop_threads);
    for (int i = 0; i < loop_count; ++i) {
        auto events = EventLoop::create();
        if (!events) {
            stop();
            return wrap_error("failed to start an event loop", events.error());
        }
        auto loop = std::make_unique<Loop>();
        loop->events = std::move(*events);
        if (async_services_) loop->service = async_services_(*loop->events);
        Loop* raw = loop.get();
        loop->share = std::make_unique<LoopShare>(
            LoopShare{options_, handler_, *loop->events, loop->service.get(), *workers_, *forward_workers_, stopping_,
                      [this, raw](int closed_fd, bool forwarded) { connection_closed(*raw, closed_fd, forwarded); },
                      [this, raw] {
                          if (raw->forwarded >= raw->forwarded_limit) return false;
                          ++raw->forwarded;
                          --raw->general;
                          capacity_changed(*raw);
                          return true;
                      },
                      [raw] {
                          --raw->forwarded;
                          ++raw->general;
                      },
                      [this, raw] { capacity_changed(*raw); }});
        loop->limit = static_cast<std::size_t>(std::max(1, options_.max_connections / loop_count));
        loop->forwarded_limit = static_cast<std::size_t>(std::max(1, options_.max_forwarded / loop_count));
        loops_.push_back(std::move(loop));
    }
    for (auto& loop : loops_) {
        Loop* raw = loop.get();
        raw->events->post([this, raw] { watch_listener(*raw); });
        raw->thread = std::thread([raw] {
            // A splice to a client that has gone raises SIGPIPE (splice takes no MSG_NOSIGNAL): not on these threads.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            raw->events->run();
        });
    }
    started_ = true;
    return {};
}

void Server::watch_listener(Loop& loop) {
    if (loop.listening || stopping_) return;
    // Every loop waits on the one listening socket; EPOLLEXCLUSIVE wakes one of them per connection.
    loop.listening =
        loop.events->watch(listen_fd_, EPOLLIN | EPOLLEXCLUSIVE, [this, &loop](std::uint32_t) { accept_ready(loop); });
}

void Server::accept_ready(Loop& loop) {
    for (int i = 0; i < 32; ++i) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        set_time_limits(fd, options_.idle_timeout_ms, options_.write_timeout_ms);
        {
            std::lock_guard lock(mu_);
            ++open_connections_;
        }
        auto connection = std::make_shared<LoopConnection>(*loop.share, fd, peer_name(peer));
        loop.connections.emplace(fd, connection);
        ++loop.general;
        bool room = loop.general <= loop.limit || make_room(loop, connection.get());
        connection->start();
        arm_sweep(loop);
        if (!room) {
            // Every slot is at work: further clients wait in the listen queue until one frees up.
            loop.events->unwatch(listen_fd_);
            loop.listening = false;
            return;
        }
    }
}

bool Server::make_room(Loop& loop, const LoopConnection* keep) {
    // The connection that has waited longest for a request head gives way: an idle keep-alive connection
    // or a client that dawdles over its head, never a request being answered.
    std::shared_ptr<LoopConnection> oldest;  // held: closing drops the loop's own reference
    for (auto& [fd, connection] : loop.connections)
        if (connection.get() != keep && connection->displaceable() &&
            (!oldest || connection->waiting_since() < oldest->waiting_since()))
            oldest = connection;
    if (!oldest) return false;
    oldest->end_now();
    return true;
}

void Server::connection_closed(Loop& loop, int fd, bool forwarded) {
    loop.connections.erase(fd);
    --(forwarded ? loop.forwarded : loop.general);
    {
        std::lock_guard lock(mu_);
        --open_connections_;
    }
    all_closed_.notify_all();
    capacity_changed(loop);
}

void Server::capacity_changed(Loop& loop) {
    // Accepting again tries once more to make room; a loop with every slot at work stops again.
    if (!loop.listening) watch_listener(loop);
}

void Server::arm_sweep(Loop& loop) {
    if (loop.sweep_armed || loop.connections.empty()) return;
    loop.sweep_armed = true;
    int period =
        std::max(25, std::min({options_.idle_timeout_ms, options_.write_timeout_ms, options_.head_timeout_ms}) / 4);
    loop.events->start_timer(std::chrono::milliseconds(period), [this, &loop] {
        loop.sweep_armed = false;
        auto now = EventLoop::Clock::now();
        std::vector<std::shared_ptr<LoopConnection>> open;
        open.reserve(loop.connections.size());
        for (auto& [fd, connection] : loop.connections) open.push_back(connection);
        for (auto& connection : open) connection->check_time_limits(now);
        arm_sweep(loop);
    });
}

void Server::stop() {
    if (stopping_.exchange(true)) return;
    if (started_) {
        for (auto& loop : loops_) {
            Loop* raw = loop.get();
            raw->events->post([this, raw] {
                if (raw->listening) raw->events->unwatch(listen_fd_);
                raw->listening = false;
                std::vector<std::shared_ptr<LoopConnection>> open;
                for (auto& [fd, connection] : raw->connections) open.push_back(connection);
                for (auto& connection : open) connection->end_now();
            });
        }
        std::unique_lock lock(mu_);
        all_closed_.wait(lock, [this] { return open_connections_ == 0; });
    }
    // Workers go first: one that has handed its connection back may still be inside the loop's post()
    // (waking the loop) when the connection it returned has already closed.
    if (workers_) workers_->shut_down();
    if (forward_workers_) forward_workers_->shut_down();
    for (auto& loop : loops_) {
        loop->events->stop();
        if (loop->thread.joinable()) loop->thread.join();
    }
    // Services go before their loops: they may still unwatch descriptors as they end.
    for (auto& loop : loops_) loop->service.reset();
    loops_.clear();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
}

}  // namespace orvel::http
