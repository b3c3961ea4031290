// A client connection owned by one event loop. Request heads are read and parsed on the loop; a
// request that an async service claims is answered on the loop too, every other one is lent with its
// descriptor to a worker thread and comes back when answered.
#pragma once

#include "common/http/async_service.h"
#include "common/http/blocking_exchange.h"
#include "common/http/event_loop.h"
#include "common/http/server.h"
#include "common/http/worker_pool.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvel::http {

class LoopResponse;

// What a connection needs of its server and loop.
struct LoopShare {
    const ServerOptions& options;
    const Handler& handler;
    EventLoop& loop;
    AsyncService* service;  // null when the server has none
    WorkerPool& workers;
    const std::atomic<bool>& stopping;
    std::function<void(int fd)> closed;  // the connection has closed its descriptor
};

class LoopConnection : public std::enable_shared_from_this<LoopConnection> {
public:
    LoopConnection(LoopShare& share, int fd, std::string peer);
    ~LoopConnection();

    void start();
    // Ends the connection at once (server stopping): a connection lent to a worker is shut down so
    // the worker's blocking calls return, and ends when it comes back.
    void end_now();
    // Drops the connection when its client has been silent, or has taken no bytes, for too long.
    void check_time_limits(EventLoop::Clock::time_point now);

    // For LoopResponse.
    void send_pieces(std::initializer_list<std::string_view> pieces);
    bool congested() const;
    void response_finished(bool keep_alive);
    void response_failed();

private:
    enum class State { reading_head, answering, in_worker, closed };

    void on_events(std::uint32_t events);
    void read_head();
    void parse_buffered();
    void dispatch();
    void lend_to_worker(Request request, bool keep_alive);
    bool watch_for_requests();
    void back_from_worker(bool keep);
    void next_request();
    void flush();
    void update_interest(std::uint32_t events);
    void reject(int status);
    void close();

    LoopShare& share_;
    int fd_;
    std::string peer_;
    State state_ = State::reading_head;
    std::optional<RequestParser> parser_;
    boost::beast::flat_buffer buffer_;
    std::shared_ptr<LoopResponse> response_;
    std::string out_;           // bytes the client has not taken yet
    std::size_t out_sent_ = 0;  // of out_, already sent
    bool close_after_out_ = false;
    bool response_done_ = false;
    bool keep_after_response_ = false;
    std::uint32_t interest_ = 0;
    EventLoop::Clock::time_point last_progress_;
};

}  // namespace orvel::http
