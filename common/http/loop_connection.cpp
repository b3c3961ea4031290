#include "common/http/loop_connection.h"
#include "common/text/ascii.h"

#include "common/http/response_framing.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <limits>

namespace bhttp = boost::beast::http;

namespace orvel::http {
namespace {

// What a connection waits for between answers: a request, or the client ending its side.
constexpr std::uint32_t kRequestEvents = EPOLLIN | EPOLLRDHUP;
// More than this queued for a client makes a producer wait until the client has taken it.
constexpr std::size_t kOutputWindow = 1 << 20;
// A spliced body moves in pieces of up to the pipe's size; the default 64 KB pipe would take four times
// the system calls.
constexpr int kPipeSize = 256 * 1024;

void set_blocking(int fd, bool blocking) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return;
    ::fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// A request body is framed by its transfer codings only when the last of them is chunked; with any other
// the body's end is unknown (a Content-Length beside it must not be trusted), so the request is refused.
bool transfer_codings_frame_the_body(const Headers& headers) {
    return !headers.has("Transfer-Encoding") || body_is_chunked(headers);
}

}  // namespace

class LoopResponse : public AsyncResponse, public std::enable_shared_from_this<LoopResponse> {
public:
    LoopResponse(std::shared_ptr<LoopConnection> connection, EventLoop& loop, bool head_request, bool http10,
                 bool keep_alive)
        : connection_(std::move(connection)), loop_(loop), framing_(head_request, http10, keep_alive) {}

    void send_head(int status, const Headers& headers, std::optional<std::uint64_t> content_length) override {
        if (head_sent_) return;
        head_sent_ = true;
        // The head is only stored here; it leaves with the first body piece or with finish(), so a
        // short answer can go out in one sendmsg.
        pending_head_ = framing_.head(status, headers, content_length);
    }

    bool write(std::string_view data) override {
        auto connection = connection_;  // kept alive through the call, even if it closes
        if (!connection || !head_sent_ || finished_) return false;
        ResponseFraming::Piece piece;
        if (!framing_.frame(data, piece)) {
            connection->response_failed();
            return false;
        }
        if (piece.skip) return true;
        connection->send_pieces({pending_head_, piece.before, data, piece.after});
        pending_head_.clear();
        return connection_ != nullptr;
    }

    void finish() override {
        auto connection = connection_;
        if (!connection || finished_) return;
        if (!head_sent_) send_head(500, {}, 0);
        // Set before the calls below, so that a close they cause does not post a wake to a
        // producer already done.
        finished_ = true;
        std::string_view last;
        if (!framing_.end(last)) {
            connection->response_failed();
            return;
        }
        connection->send_pieces({pending_head_, last});
        pending_head_.clear();
        // Sending may have closed the connection, which clears connection_. Going on regardless
        // could start a next request on a closed connection.
        if (connection_) connection->response_finished(framing_.keep_alive());
    }

    void abort() override {
        auto connection = connection_;
        finished_ = true;
        if (connection) connection->response_failed();
    }

    bool can_splice() const override { return connection_ && head_sent_ && !finished_ && framing_.bare(); }

    Spliced splice_from(int socket, std::size_t size) override {
        auto connection = connection_;
        if (!connection || !can_splice()) return {.error = "failed to splice: the answer takes no bare body"};
        Spliced moved = connection->splice_in(socket, size, pending_head_);
        pending_head_.clear();
        if (moved.client_full) wake_wanted_ = true;
        if (moved.bytes > 0 && !framing_.count_bare(moved.bytes)) connection->response_failed();
        return moved;
    }

    bool head_sent() const override { return head_sent_; }
    bool congested() const override {
        bool full = connection_ && connection_->congested();
        if (full) wake_wanted_ = true;
        return full;
    }
    void on_wake(std::function<void()> wake) override { wake_ = std::move(wake); }
    bool client_gone() const override { return connection_ == nullptr; }

    // The connection has room again: wake a producer that found it congested.
    void drained() {
        if (wake_wanted_) post_wake();
    }
    // The connection is done with this answer; a producer still at work is woken to see the client gone.
    void detach(bool wake_producer) {
        connection_.reset();
        if (wake_producer && !finished_) post_wake();
    }

private:
    void post_wake() {
        wake_wanted_ = false;
        if (!wake_) return;
        // Posted rather than called, so producer code does not run in the middle of flush() or
        // close(). The captured pointer keeps this object alive until then.
        loop_.post([self = shared_from_this()] {
            if (self->wake_) self->wake_();
        });
    }

    std::shared_ptr<LoopConnection> connection_;
    EventLoop& loop_;
    ResponseFraming framing_;
    std::string pending_head_;
    bool head_sent_ = false;
    bool finished_ = false;
    mutable bool wake_wanted_ = false;
    std::function<void()> wake_;
};

LoopConnection::LoopConnection(LoopShare& share, int fd, std::string peer)
    : share_(share), fd_(fd), peer_(std::move(peer)) {}

LoopConnection::~LoopConnection() = default;

LoopConnection::Pipe::~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
}

void LoopConnection::start() {
    if (!watch_for_requests()) {
        close();
        return;
    }
    next_request();
    // A client usually sends its request with the connection: read it now, so that a connection whose
    // request has come is never taken for one that waits for a head (and displaced) before the loop gets to it.
    read_head();
}

bool LoopConnection::watch_for_requests() {
    std::weak_ptr<LoopConnection> weak = weak_from_this();
    interest_ = kRequestEvents;
    return share_.loop.watch(fd_, interest_, [weak](std::uint32_t events) {
        if (auto self = weak.lock()) self->on_events(events);
    });
}

void LoopConnection::next_request() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(share_.options.max_header_bytes));
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());  // boost::none misbehaves in 1.74
    state_ = State::reading_head;
    response_done_ = false;
    last_progress_ = waiting_since_ = EventLoop::Clock::now();
    head_started_.reset();
    if (buffer_.size() > 0) head_started_ = last_progress_;
    leave_forwarded();
    update_interest(kRequestEvents);
    parse_buffered();  // a pipelined request may already be here
    if (state_ == State::reading_head) share_.displaceable();
}

void LoopConnection::leave_forwarded() {
    if (!forwarded_) return;
    forwarded_ = false;
    share_.leave_forwarded();
}

void LoopConnection::on_events(std::uint32_t events) {
    auto self = shared_from_this();
    if (state_ == State::reading_head && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
        read_head();
    } else if (state_ == State::reading_body && (events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
        read_body();
    } else if (state_ == State::answering) {
        // A client that hangs up while its answer is awaited has gone: its slot and whatever the answer
        // waits on (a catalogue connection) are given up now, not when the answer would have come.
        if (events & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
            close();
            return;
        }
        if (events & EPOLLOUT) flush();
        if ((events & EPOLLIN) && state_ == State::answering) update_interest(interest_ & ~EPOLLIN);
    }
}

// Reads what the client has sent into buffer_; false when it has left (then `buffer_` is as it was) or
// the connection failed and was closed.
bool LoopConnection::receive(std::size_t max) {
    auto space = buffer_.prepare(max);
    ssize_t n = ::recv(fd_, space.data(), space.size(), 0);
    if (n > 0) {
        buffer_.commit(static_cast<std::size_t>(n));
        last_progress_ = EventLoop::Clock::now();
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
    if (n < 0) close();
    return false;
}

void LoopConnection::read_head() {
    std::size_t before = buffer_.size();
    if (!receive(16384)) {
        // A client that leaves between requests says nothing; one that leaves half a head gets told.
        if (state_ == State::closed) return;
        if (buffer_.size() > 0)
            reject(400);
        else
            close();
        return;
    }
    if (buffer_.size() == before) return;
    if (!head_started_) head_started_ = last_progress_;
    parse_buffered();
}

void LoopConnection::read_body() {
    std::size_t before = buffer_.size();
    if (!receive(65536)) {
        if (state_ != State::closed) reject(400);  // left half-way through its body
        return;
    }
    if (buffer_.size() != before) parse_body_buffered();
}

void LoopConnection::parse_body_buffered() {
    auto& pending = *pending_;
    const std::size_t cap = share_.options.max_buffered_body_bytes;
    while (state_ == State::reading_body && !parser_->is_done() && pending.body.size() < cap && buffer_.size() > 0) {
        std::size_t had = pending.body.size();
        std::size_t room = std::min<std::size_t>(cap - had, 65536);
        pending.body.resize(had + room);
        auto& body = parser_->get().body();
        body.data = pending.body.data() + had;
        body.size = room;
        boost::system::error_code ec;
        std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        pending.body.resize(had + room - body.size);
        body.data = nullptr;
        body.size = 0;
        if (ec == bhttp::error::need_buffer) ec = {};
        if (ec == bhttp::error::need_more) break;
        if (ec) return reject(400);
        if (used == 0 && pending.body.size() == had) break;
    }
    if (state_ != State::reading_body) return;
    // Complete, or as much as is held here: the handler gets it (and reads any rest itself).
    if (parser_->is_done() || pending.body.size() >= cap) body_received();
}

void LoopConnection::body_received() {
    PendingRequest pending = std::move(*pending_);
    pending_.reset();
    lend_to_worker(std::move(pending.request), pending.keep_alive, std::move(pending.body), pending.head_done);
}

void LoopConnection::parse_buffered() {
    while (state_ == State::reading_head && buffer_.size() > 0 && !parser_->is_header_done()) {
        boost::system::error_code ec;
        std::size_t used = parser_->put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec == bhttp::error::need_more) return;
        if (ec) {
            reject(ec == bhttp::error::header_limit ? 431 : 400);
            return;
        }
        // No progress and no error: leave rather than spin on the same bytes.
        if (used == 0 && !parser_->is_header_done()) return;
    }
    if (state_ == State::reading_head && parser_->is_header_done()) dispatch();
}

void LoopConnection::dispatch() {
    bool keep_alive = parser_->get().keep_alive() && !share_.stopping;
    Request request = make_request(*parser_, peer_);
    if (!transfer_codings_frame_the_body(request.headers)) return reject(400);
    // An HTTP/1.0 client that sends a chunked body may not know chunked framing: its connection ends here.
    if (request.version < 11 && request.headers.has("Transfer-Encoding")) keep_alive = false;
    if (share_.service && share_.service->forwards(request)) {
        if (!share_.enter_forwarded()) return reject(503);
        forwarded_ = true;
    }
    if (share_.service && parser_->is_done()) {
        if (share_.service->claims(request)) {
            // EPOLLIN stays on while answering (one epoll_ctl fewer each way); it is dropped only if
            // the client sends something before the answer is done.
            state_ = State::answering;
            response_ = std::make_shared<LoopResponse>(shared_from_this(), share_.loop, request.method == "HEAD",
                                                       request.version < 11, keep_alive);
            auto response = response_;
            share_.service->serve(std::move(request), std::move(response));
            return;
        }
    }
    auto declared = parser_->content_length();
    if (!parser_->is_done() && !(declared && *declared > share_.options.max_buffered_body_bytes)) {
        // The body comes in on the loop, holding no worker, within its deadline and rate; a handler gets
        // the request once it is all here.
        state_ = State::reading_body;
        pending_ = PendingRequest{std::move(request), keep_alive, {}, EventLoop::Clock::now()};
        parser_->eager(true);
        if (!forwarded_) share_.displaceable();
        parse_body_buffered();
        return;
    }
    lend_to_worker(std::move(request), keep_alive, {}, EventLoop::Clock::now());
}

void LoopConnection::lend_to_worker(Request request, bool keep_alive, std::string received_body,
                                    EventLoop::Clock::time_point head_done) {
    state_ = State::in_worker;
    share_.loop.unwatch(fd_);
    interest_ = 0;
    set_blocking(fd_, true);
    auto& workers = forwarded_ ? share_.forward_workers : share_.workers;
    BlockingExchangeSetup setup{fd_, keep_alive, &share_.stopping, std::move(received_body),
                                head_done + std::chrono::milliseconds(share_.options.body_timeout_ms)};
    workers.run([self = shared_from_this(), request = std::move(request), setup = std::move(setup)]() mutable {
        bool keep = serve_blocking_exchange(std::move(setup), std::move(request), *self->parser_, self->buffer_,
                                            self->share_.handler);
        self->share_.loop.post([self, keep] { self->back_from_worker(keep); });
    });
}

void LoopConnection::back_from_worker(bool keep) {
    // Has to come first, because close() does nothing while the state is in_worker.
    state_ = State::reading_head;
    if (!keep || share_.stopping) {
        close();
        return;
    }
    set_blocking(fd_, false);
    if (!watch_for_requests()) {
        close();
        return;
    }
    next_request();
}

void LoopConnection::send_pieces(std::initializer_list<std::string_view> pieces) {
    if (state_ == State::closed) return;
    if (out_sent_ < out_.size() || piped_ > 0) {
        for (auto p : pieces) out_.append(p);
        return;
    }
    iovec iov[8];
    int count = 0;
    std::size_t total = 0;
    for (auto p : pieces)
        if (!p.empty() && count < 8) {
            iov[count++] = {const_cast<char*>(p.data()), p.size()};
            total += p.size();
        }
    if (count == 0) return;
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t n;
    do {
        n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        close();
        return;
    }
    std::size_t sent = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (sent == total) return;
    // Keep what the kernel did not take, and wait until the client takes more.
    out_.clear();
    out_sent_ = 0;
    for (int i = 0; i < count; ++i) {
        std::size_t len = iov[i].iov_len;
        if (sent >= len) {
            sent -= len;
            continue;
        }
        out_.append(static_cast<const char*>(iov[i].iov_base) + sent, len - sent);
        sent = 0;
    }
    last_progress_ = EventLoop::Clock::now();
    update_interest(interest_ | EPOLLOUT);
}

AsyncResponse::Spliced LoopConnection::splice_in(int source, std::size_t size, std::string_view head) {
    AsyncResponse::Spliced moved;
    if (state_ == State::closed) return moved;
    if (!head.empty()) send_pieces({head});
    if (state_ == State::closed) return moved;
    // Bytes already queued go first: the next piece waits until the client has taken them.
    if (out_sent_ < out_.size() || piped_ > 0) {
        moved.client_full = true;
        return moved;
    }
    if (!pipe_) {
        auto pipe = std::make_unique<Pipe>();
        int ends[2];
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
            moved.error = std::string("failed to make a pipe: ") + std::strerror(errno);
            return moved;
        }
        pipe->read = ends[0];
        pipe->write = ends[1];
        ::fcntl(pipe->write, F_SETPIPE_SZ, kPipeSize);  // refused past the system's limit: smaller pieces then
        pipe_ = std::move(pipe);
    }
    ssize_t n;
    do {
        n = ::splice(source, nullptr, pipe_->write, nullptr, std::min<std::size_t>(size, kPipeSize),
                     SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        moved.source_empty = true;
    } else if (n < 0) {
        moved.error = std::string("failed to read the socket: ") + std::strerror(errno);
    } else if (n == 0) {
        moved.source_ended = true;
    } else {
        moved.bytes = static_cast<std::size_t>(n);
        piped_ = moved.bytes;
        if (!drain_pipe()) moved.client_full = state_ != State::closed;
    }
    return moved;
}

bool LoopConnection::drain_pipe() {
    while (piped_ > 0) {
        ssize_t n = ::splice(pipe_->read, nullptr, fd_, nullptr, piped_, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n > 0) {
            piped_ -= static_cast<std::size_t>(n);
            last_progress_ = EventLoop::Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            update_interest(interest_ | EPOLLOUT);
            return false;
        }
        close();
        return false;
    }
    return true;
}

bool LoopConnection::congested() const { return out_.size() - out_sent_ > kOutputWindow || piped_ > 0; }

void LoopConnection::flush() {
    if (piped_ > 0 && !drain_pipe()) return;
    while (out_sent_ < out_.size()) {
        ssize_t n = ::send(fd_, out_.data() + out_sent_, out_.size() - out_sent_, MSG_NOSIGNAL);
        if (n > 0) {
            out_sent_ += static_cast<std::size_t>(n);
            last_progress_ = EventLoop::Clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        close();
        return;
    }
    out_.clear();
    out_sent_ = 0;
    update_interest(interest_ & ~EPOLLOUT);
    if (response_done_) {
        response_finished(keep_after_response_);
    } else if (response_) {
        response_->drained();
    }
}

void LoopConnection::response_finished(bool keep_alive) {
    response_done_ = true;
    keep_after_response_ = keep_alive && !share_.stopping;
    if (out_sent_ < out_.size() || piped_ > 0) return;  // ends once the client has taken the rest
    if (auto response = std::move(response_)) response->detach(false);
    if (keep_after_response_)
        next_request();
    else
        close();
}

void LoopConnection::response_failed() { close(); }

void LoopConnection::update_interest(std::uint32_t events) {
    if (state_ == State::closed || state_ == State::in_worker || interest_ == events) return;
    interest_ = events;
    share_.loop.change(fd_, events);
}

void LoopConnection::reject(int status) {
    // A refusal for want of room is worth trying again soon; the client is told so.
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) +
                       (status == 503 ? "\r\nRetry-After: 1" : "") +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    [[maybe_unused]] auto n = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    close();
}

void LoopConnection::check_time_limits(EventLoop::Clock::time_point now) {
    using std::chrono::milliseconds;
    if (state_ == State::reading_head && head_started_ &&
        now - *head_started_ > milliseconds(share_.options.head_timeout_ms)) {
        reject(408);
    } else if (state_ == State::reading_head && now - last_progress_ > milliseconds(share_.options.idle_timeout_ms)) {
        close();
    } else if (state_ == State::reading_body && body_too_slow(now)) {
        reject(408);
    } else if (state_ == State::answering && (out_sent_ < out_.size() || piped_ > 0) &&
               now - last_progress_ > milliseconds(share_.options.write_timeout_ms)) {
        close();
    }
}

bool LoopConnection::body_too_slow(EventLoop::Clock::time_point now) const {
    using std::chrono::milliseconds;
    const auto& o = share_.options;
    auto elapsed = now - pending_->head_done;
    if (elapsed > milliseconds(o.body_timeout_ms)) return true;
    if (elapsed <= milliseconds(o.body_rate_grace_ms)) return false;
    double seconds = std::chrono::duration<double>(elapsed).count();
    return static_cast<double>(pending_->body.size()) < static_cast<double>(o.min_body_bytes_per_second) * seconds;
}

void LoopConnection::end_now() {
    if (state_ == State::in_worker) {
        ::shutdown(fd_, SHUT_RDWR);  // the worker's blocking calls return; it closes when back
        return;
    }
    close();
}

void LoopConnection::close() {
    // A descriptor lent to a worker is never closed under it; it comes back first.
    if (state_ == State::closed || state_ == State::in_worker) return;
    state_ = State::closed;
    pipe_.reset();
    piped_ = 0;
    if (auto response = std::move(response_)) response->detach(true);
    share_.loop.unwatch(fd_);
    ::close(fd_);
    share_.closed(fd_, forwarded_);
}

}  // namespace orvel::http
