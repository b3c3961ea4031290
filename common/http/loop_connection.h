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
    WorkerPool& forward_workers;  // for forwarded requests with a body
    const std::atomic<bool>& stopping;
    // The connection has closed its descriptor; `forwarded`: it held a forwarded slot.
    std::function<void(int fd, bool forwarded)> closed;
    // Moves the connection from the general slots to the forwarded ones; false when those are all taken.
    std::function<bool()> enter_forwarded;
    // Moves it back (its forwarded request is answered and it waits for the next one).
    std::function<void()> leave_forwarded;
    // The connection has become one that a new client may displace.
    std::function<void()> displaceable;
};

class LoopConnection : public std::enable_shared_from_this<LoopConnection> {
public:
    LoopConnection(LoopShare& share, int fd, std::string peer);
    ~LoopConnection();

    void start();
    // Ends the connection at once (server stopping): a connection lent to a worker is shut down so
    // the worker's blocking calls return, and ends when it comes back.
    void end_now();
    // Drops the connection when its client has been silent, or has taken no bytes, for too long, or has
    // not finished a request head in time.
    void check_time_limits(EventLoop::Clock::time_point now);
    // Waiting for a request head (idle or part-way) or still receiving a body: its slot may go to a new
    // client. A forwarded request's slot is not one a new client could use.
    bool displaceable() const {
        return state_ == State::reading_head || (state_ == State::reading_body && !forwarded_);
    }
    // Since when it has waited for its current request head.
    EventLoop::Clock::time_point waiting_since() const { return waiting_since_; }

    // For LoopResponse.
    void send_pieces(std::initializer_list<std::string_view> pieces);
    // Sends `head`, then moves up to `size` bytes from `source` to the client through a pipe (splice).
    AsyncResponse::Spliced splice_in(int source, std::size_t size, std::string_view head);
    bool congested() const;
    void response_finished(bool keep_alive);
    void response_failed();

private:
    enum class State { reading_head, reading_body, answering, in_worker, closed };

    void on_events(std::uint32_t events);
    void read_head();
    void parse_buffered();
    void dispatch();
    bool receive(std::size_t max);
    void read_body();
    void parse_body_buffered();
    void body_received();
    void lend_to_worker(Request request, bool keep_alive, std::string received_body,
                        EventLoop::Clock::time_point head_done);
    bool body_too_slow(EventLoop::Clock::time_point now) const;
    void leave_forwarded();
    bool watch_for_requests();
    void back_from_worker(bool keep);
    void next_request();
    void flush();
    bool drain_pipe();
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
    // Spliced bytes wait for the client in a pipe; they go before anything queued in out_ meanwhile.
    struct Pipe {
        int read = -1;
        int write = -1;
        Pipe() = default;
        Pipe(const Pipe&) = delete;
        Pipe& operator=(const Pipe&) = delete;
        ~Pipe();
    };
    std::unique_ptr<Pipe> pipe_;  // made at the first splice
    std::size_t piped_ = 0;       // bytes in the pipe
    bool response_done_ = false;
    bool keep_after_response_ = false;
    std::uint32_t interest_ = 0;
    bool forwarded_ = false;  // holds a forwarded slot
    EventLoop::Clock::time_point last_progress_;
    EventLoop::Clock::time_point waiting_since_;
    std::optional<EventLoop::Clock::time_point> head_started_;  // first byte of the current head
    // A request whose body is being received on the loop, and that body so far.
    struct PendingRequest {
        Request request;
        bool keep_alive = false;
        std::string body;
        EventLoop::Clock::time_point head_done;
    };
    std::optional<PendingRequest> pending_;
};

}  // namespace orvel::http
