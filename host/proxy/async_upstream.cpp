#include "host/proxy/async_upstream.h"

#include "host/proxy/answer_parser.h"
#include "host/proxy/upstream_request.h"

#include <poll.h>
#include <sys/epoll.h>
#include <algorithm>
#include <optional>
#include <system_error>

namespace orvel::proxy {
namespace {

// A pause of the page's stream is checked between reads, so at most this much passes the 1 MB mark.
constexpr std::size_t kReceiveBufferSize = kLargestRead;
// A page has a handful of requests in flight; each kept connection holds three descriptors (its socket
// and libcurl's wake-up pair).
constexpr std::size_t kMaxIdleConnections = 32;
// A connection idle for longer may have been dropped by something on the way without a word; it is
// closed rather than trusted with a request that could then wait for TCP to give up.
constexpr auto kMaxIdleTime = std::chrono::seconds(118);
// Connections opened at once per loop; further requests wait for one of them or for a connection to free up.
constexpr std::size_t kMaxOpeners = 16;
// Connections to the catalogue per loop, open or being opened. Under a burst the rest of the requests wait
// for one of them in arrival order rather than crowd the catalogue past its own connection slots, where it
// would take back connections that have not yet sent their request and the page would get 502.
constexpr std::size_t kMaxConnections = 48;
// A kept connection that the server closed just as a request went out breaks at once: its end crossed our
// request. One that breaks later may have had the request read and acted on, so it is not asked again.
constexpr auto kReplayWindow = std::chrono::seconds(1);
// A body at least this long, of a declared length on a connection without TLS, is spliced to the page: its
// bytes move from socket to socket inside the kernel instead of being read here and written again.
constexpr std::uint64_t kSpliceFrom = 64 * 1024;

// Requests that change nothing on the server, which may be sent again when a kept connection turns out
// to have been closed (the event-loop path carries no request bodies).
bool safe_to_repeat(const http::Request& request) {
    return request.method == "GET" || request.method == "HEAD" || request.method == "OPTIONS";
}

// Whether an idle connection has something to read: the server's end of the connection, or bytes nobody
// asked for. Either way it must not carry a request.
bool has_pending_input(int socket) {
    pollfd p{socket, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

}  // namespace

struct AsyncCatalogueProxy::Transfer {
    std::uint64_t id;
    std::shared_ptr<http::AsyncResponse> out;
    std::string request_head;
    bool head_request;
    bool repeatable;  // safe to send again on a new connection
    std::size_t sent = 0;
    std::chrono::steady_clock::time_point sent_at;  // when the whole request had gone out
    Connection connection;
    std::optional<AnswerParser> parser;
    bool answer_started = false;  // some byte of the answer has come
    bool retried = false;
    bool paused = false;    // the page has not taken what it was sent: the connection is not read meanwhile
    bool splicing = false;  // the rest of the body goes to the page by splice

    void new_parser() {
        parser.emplace(head_request, AnswerParser::Events{[this](UpstreamAnswerHead& head) {
                                                              auto length = head.content_length();
                                                              out->send_head(head.status, head.take_forwarded(),
                                                                             length);
                                                          },
                                                          [this](std::string_view piece) {
                                                              if (!out->client_gone()) out->write(piece);
                                                          }});
    }
};

AsyncCatalogueProxy::AsyncCatalogueProxy(http::EventLoop& loop, CatalogueAddress address,
                                         std::function<bool(const http::Request&)> claims,
                                         std::chrono::milliseconds answer_timeout)
    : loop_(loop),
      address_(std::move(address)),
      claims_(std::move(claims)),
      answer_timeout_(answer_timeout),
      receive_buffer_(kReceiveBufferSize) {}

AsyncCatalogueProxy::~AsyncCatalogueProxy() {
    closing_ = true;  // openers give up within about a second
    for (auto& [id, thread] : openers_) thread.join();
    for (auto& [id, transfer] : transfers_)
        if (transfer->connection) loop_.unwatch(transfer->connection->socket());
    for (auto& connection : idle_) loop_.unwatch(connection->socket());
}

void AsyncCatalogueProxy::serve(http::Request request, std::shared_ptr<http::AsyncResponse> out) {
    auto transfer = std::make_unique<Transfer>();
    Transfer& t = *transfer;
    t.id = next_id_++;
    t.out = std::move(out);
    t.request_head = compose_request_head(request, address_);
    t.head_request = request.method == "HEAD";
    t.repeatable = safe_to_repeat(request);
    t.out->on_wake([this, id = t.id] { wake(id); });
    transfers_.emplace(t.id, std::move(transfer));
    // Ids are never reused, so a timer whose transfer has ended finds nothing and does nothing.
    loop_.start_timer(answer_timeout_, [this, id = t.id, alive = std::weak_ptr<int>(alive_)] {
        if (!alive.expired()) answer_overdue(id);
    });
    find_connection(t, false);
}

void AsyncCatalogueProxy::answer_overdue(std::uint64_t id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end() || it->second->answer_started) return;  // a started answer may take its time
    fail(*it->second, answer_timeout_text(answer_timeout_), 504);
}

void AsyncCatalogueProxy::find_connection(Transfer& transfer, bool fresh_only) {
    if (!fresh_only) {
        if (Connection connection = take_idle(!transfer.repeatable)) return start(transfer, std::move(connection));
    }
    if (fresh_only)
        waiting_.push_front(transfer.id);
    else
        waiting_.push_back(transfer.id);
    open_connections();
}

AsyncCatalogueProxy::Connection AsyncCatalogueProxy::take_idle(bool check_quiet) {
    auto now = std::chrono::steady_clock::now();
    while (!idle_.empty()) {
        Connection connection = std::move(idle_.back());
        idle_.pop_back();
        if (now - connection->idle_since < kMaxIdleTime) {
            // A request that cannot be sent again gets a connection that is still quiet; a safe one
            // saves the system call, as it is sent again should the connection turn out closed.
            if (!check_quiet || !has_pending_input(connection->socket())) return connection;
            close(std::move(connection));  // closed by the server, not yet noticed by the loop
            continue;
        }
        close(std::move(connection));  // the rest are older still
        while (!idle_.empty()) {
            close(std::move(idle_.back()));
            idle_.pop_back();
        }
    }
    return nullptr;
}

void AsyncCatalogueProxy::open_connections() {
    // One opener per waiting transfer, up to the limits; an opened connection goes to whoever waits longest.
    if (opening_) return;  // a connection closed on the way here
    opening_ = true;
    while (!waiting_.empty() && !idle_.empty() && connection_count() >= kMaxConnections) {
        close(std::move(idle_.front()));  // an idle one gives way to one that a waiting request can use
        idle_.erase(idle_.begin());
    }
    while (openers_.size() < std::min(waiting_.size(), kMaxOpeners) && connection_count() < kMaxConnections) {
        std::uint64_t opener = next_opener_++;
        try {
            openers_.emplace(opener, std::thread([this, opener, alive = std::weak_ptr<int>(alive_)] {
                                 auto result =
                                     std::make_shared<Result<Connection>>(UpstreamConnection::open(address_, closing_));
                                 loop_.post([this, opener, alive, result] {
                                     if (alive.expired()) return;  // the connection closes with `result`
                                     opened(opener, std::move(*result));
                                 });
                             }));
        } catch (const std::system_error& e) {
            // No thread to be had: the request waiting longest hears of it, the others wait for a connection.
            if (Transfer* transfer = next_waiting())
                fail(*transfer, std::string("failed to open a connection: ") + e.what());
            if (openers_.empty()) continue;
            break;
        }
    }
    opening_ = false;
}

void AsyncCatalogueProxy::opened(std::uint64_t opener, Result<Connection> result) {
    if (auto it = openers_.find(opener); it != openers_.end()) {
        it->second.join();  // it has posted its result and is returning
        openers_.erase(it);
    }
    Transfer* transfer = next_waiting();
    if (!result) {
        // Only the one waiting longest hears of it; the others get openers of their own.
        if (transfer) fail(*transfer, result.error().message);
    } else if (transfer) {
        start(*transfer, std::move(result.value()));
    } else if (watch(result.value()->socket())) {
        keep(std::move(result.value()));
    }
    open_connections();
}

AsyncCatalogueProxy::Transfer* AsyncCatalogueProxy::next_waiting() {
    while (!waiting_.empty()) {
        auto it = transfers_.find(waiting_.front());
        waiting_.pop_front();
        if (it != transfers_.end()) return it->second.get();
    }
    return nullptr;
}

bool AsyncCatalogueProxy::watch(int socket) {
    return loop_.watch(socket, EPOLLIN, [this, socket](std::uint32_t events) { connection_ready(socket, events); });
}

void AsyncCatalogueProxy::close(Connection connection) {
    busy_.erase(connection->socket());
    loop_.unwatch(connection->socket());
    connection.reset();
    if (!waiting_.empty()) open_connections();  // its place may go to a request that waits
}

void AsyncCatalogueProxy::keep(Connection connection) {
    connection->idle_since = std::chrono::steady_clock::now();
    if (idle_.size() >= kMaxIdleConnections) {
        close(std::move(idle_.front()));
        idle_.erase(idle_.begin());
    }
    idle_.push_back(std::move(connection));
}

void AsyncCatalogueProxy::start(Transfer& t, Connection connection) {
    bool fresh = !connection->reused;
    if (fresh && !watch(connection->socket())) return fail(t, "failed to watch the catalogue connection");
    busy_[connection->socket()] = t.id;
    t.connection = std::move(connection);
    t.sent = 0;
    t.answer_started = false;
    t.new_parser();
    send_request(t);
}

void AsyncCatalogueProxy::send_request(Transfer& t) {
    while (t.sent < t.request_head.size()) {
        auto io = t.connection->send(std::string_view(t.request_head).substr(t.sent));
        if (!io.error.empty()) return broken(t, io.error);
        if (io.would_block) {
            loop_.change(t.connection->socket(), EPOLLIN | EPOLLOUT);
            return;
        }
        t.sent += io.bytes;
    }
    t.sent_at = std::chrono::steady_clock::now();
    loop_.change(t.connection->socket(), EPOLLIN);
}

void AsyncCatalogueProxy::connection_ready(int socket, std::uint32_t events) {
    auto owner = busy_.find(socket);
    if (owner == busy_.end()) {
        // An idle connection has nothing to say: the server closed it, or sent what nobody asked for.
        auto it =
            std::find_if(idle_.begin(), idle_.end(), [socket](const Connection& c) { return c->socket() == socket; });
        if (it == idle_.end()) return loop_.unwatch(socket);
        Connection connection = std::move(*it);
        idle_.erase(it);
        return close(std::move(connection));
    }
    Transfer& t = *transfers_.at(owner->second);
    if (t.sent < t.request_head.size() && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) return send_request(t);
    read_answer(t);  // a server may answer before it has taken the whole request
}

void AsyncCatalogueProxy::read_answer(Transfer& t) {
    if (t.splicing) return splice_answer(t);
    for (;;) {
        auto io = t.connection->receive(receive_buffer_.data(), receive_buffer_.size());
        if (io.would_block) return;
        if (!io.error.empty()) return broken(t, io.error);
        if (io.closed) {
            if (!t.parser->take_end()) return broken(t, t.parser->error());
            return complete(t);
        }
        t.answer_started = true;
        if (!t.parser->take(std::string_view(receive_buffer_.data(), io.bytes))) return broken(t, t.parser->error());
        if (t.out->client_gone()) {
            close(std::move(t.connection));  // mid-answer: it cannot carry another request
            transfers_.erase(t.id);
            return;
        }
        if (t.parser->done()) return complete(t);
        if (auto left = t.parser->body_left();
            left && *left >= kSpliceFrom && t.connection->plain() && t.out->can_splice()) {
            t.splicing = true;
            return splice_answer(t);
        }
        if (t.out->congested()) return pause(t);
        if (io.bytes < receive_buffer_.size()) return;  // drained: wait for the socket
    }
}

void AsyncCatalogueProxy::splice_answer(Transfer& t) {
    while (!t.parser->done()) {
        auto moved =
            t.out->splice_from(t.connection->socket(),
                               static_cast<std::size_t>(std::min<std::uint64_t>(*t.parser->body_left(), kLargestRead)));
        if (t.out->client_gone()) {
            close(std::move(t.connection));  // mid-answer: it cannot carry another request
            transfers_.erase(t.id);
            return;
        }
        if (!moved.error.empty()) return broken(t, moved.error);
        if (moved.source_ended) return broken(t, "the connection closed before the answer ended");
        t.parser->passed_by(moved.bytes);
        if (moved.source_empty) return;  // wait for the socket
        if (t.parser->done()) break;
        if (moved.client_full || t.out->congested()) return pause(t);
    }
    complete(t);
}

void AsyncCatalogueProxy::pause(Transfer& t) {
    t.paused = true;
    loop_.unwatch(t.connection->socket());
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a copy, see the header
void AsyncCatalogueProxy::broken(Transfer& t, std::string cause) {
    bool crossed_close = t.sent < t.request_head.size() || std::chrono::steady_clock::now() - t.sent_at < kReplayWindow;
    if (t.repeatable && !t.answer_started && t.connection->reused && !t.retried && crossed_close) {
        // The server closed a kept connection as the request went out: ask again on a new one.
        t.retried = true;
        close(std::move(t.connection));
        return find_connection(t, true);
    }
    fail(t, std::move(cause));
}

void AsyncCatalogueProxy::complete(Transfer& t) {
    auto out = std::move(t.out);
    Connection connection = std::move(t.connection);
    bool reusable = t.parser->keeps_connection() && t.sent == t.request_head.size();
    transfers_.erase(t.id);
    busy_.erase(connection->socket());
    if (reusable) {
        connection->reused = true;
        if (Transfer* waiting = next_waiting())
            start(*waiting, std::move(connection));
        else
            keep(std::move(connection));
    } else {
        close(std::move(connection));
    }
    out->finish();  // may start the page's next request at once, so it comes last
}

// NOLINTNEXTLINE(performance-unnecessary-value-param): a copy, see the header
void AsyncCatalogueProxy::fail(Transfer& t, std::string cause, int status) {
    auto out = std::move(t.out);
    // Logged before the transfer goes: `cause` may be its parser's own error.
    if (!out->client_gone() && !out->head_sent()) log_proxy_error(cause);
    if (t.connection) close(std::move(t.connection));  // a late answer on it must reach nobody
    transfers_.erase(t.id);
    if (out->client_gone()) return;
    if (!out->head_sent()) {
        out->send_head(status, {}, 0);
        out->finish();
    } else {
        out->abort();  // the answer broke off: let the page see a cut answer, not a complete one
    }
}

void AsyncCatalogueProxy::wake(std::uint64_t id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    Transfer& t = *it->second;
    if (t.out->client_gone()) {
        if (t.connection) close(std::move(t.connection));  // nobody is left to answer
        transfers_.erase(it);
        return;
    }
    if (t.paused) {
        t.paused = false;
        if (!watch(t.connection->socket())) return fail(t, "failed to watch the catalogue connection");
        read_answer(t);  // TLS may hold bytes the socket will not signal again
    }
}

}  // namespace orvel::proxy
