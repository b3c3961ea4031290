/*
 * Runs a handler against a connection's blocking socket and decides whether that connection can
 * carry another request. The body side hands over bytes already received, then lets the parser
 * read more from the socket into the handler's own memory; the answer side frames what the handler
 * writes and sends it in gathered writes. Both use the same socket and both remember a failure,
 * which rules out reuse. After the handler returns, a missing answer becomes a 500, the answer is
 * finished, and the unread body is drained, in that order.
 */
#include "common/http/blocking_exchange.h"

#include "common/http/response_framing.h"
#include "common/http/socket.h"

#include <boost/beast/http/read.hpp>

#include <poll.h>
#include <sys/uio.h>
#include <cstring>

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace orvel::http {
namespace {

// Feeds the handler the part of the body received on the loop, then the rest straight from the socket
// as it arrives.
class StreamedBody : public BodyReader {
public:
    StreamedBody(Socket& socket, beast::flat_buffer& buffer, RequestParser& parser, std::string received,
                 std::optional<std::chrono::steady_clock::time_point> deadline)
        : socket_(socket), buffer_(buffer), parser_(parser), received_(std::move(received)), deadline_(deadline) {}

    // Returns 0 only at the end of the body (for a nonzero size) and nothing on failure. A failure
    // sticks: later calls fail at once without touching the socket.
    std::optional<std::size_t> read(char* data, std::size_t size) override {
        if (failed_) return std::nullopt;
        if (taken_ < received_.size()) {
            std::size_t n = std::min(size, received_.size() - taken_);
            std::memcpy(data, received_.data() + taken_, n);
            taken_ += n;
            return n;
        }
        // One pass may consume only framing, such as a chunk header, and give no body bytes. The
        // loop then reads again, because returning 0 would tell the handler that the body has
        // ended.
        while (!parser_.is_done()) {
            // Tested before each socket read, so the deadline does not interrupt a read that is
            // already waiting; the time limit on the descriptor bounds that one.
            if (deadline_ && std::chrono::steady_clock::now() > *deadline_) {
                failed_ = true;
                return std::nullopt;
            }
            auto& body = parser_.get().body();
            body.data = data;
            body.size = size;
            boost::system::error_code ec;
            bhttp::read_some(socket_, buffer_, parser_, ec);
            // This error means that the caller's piece is full, not that reading failed. The
            // parser lowers body.size to the room left: of 100 bytes offered with 30 left over, 70
            // were read.
            if (ec == bhttp::error::need_buffer) ec = {};
            if (ec) {
                failed_ = true;
                return std::nullopt;
            }
            std::size_t got = size - parser_.get().body().size;
            if (got > 0) return got;
        }
        return 0;
    }

    std::optional<std::uint64_t> content_length() const override {
        auto len = parser_.content_length();
        if (len) return *len;
        return std::nullopt;
    }

    bool failed() const { return failed_; }

private:
    Socket& socket_;
    beast::flat_buffer& buffer_;
    RequestParser& parser_;
    std::string received_;
    std::size_t taken_ = 0;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool failed_ = false;
};

class ConnectionWriter : public ResponseWriter {
public:
    ConnectionWriter(Socket& socket, bool head_request, bool http10, bool keep_alive)
        : socket_(socket), framing_(head_request, http10, keep_alive) {}

    bool send_head(int status, const Headers& headers, std::optional<std::uint64_t> content_length) override {
        if (head_sent_) return false;
        // Set when the head is accepted, though nothing is on the wire yet. From here on a second
        // head is refused.
        head_sent_ = true;
        // The head waits for the first piece of body (or the end), so a small answer is one send.
        pending_head_ = framing_.head(status, headers, content_length);
        return ok_;
    }

    bool write(std::string_view data) override {
        if (!head_sent_ || finished_) return false;
        ResponseFraming::Piece piece;
        if (!framing_.frame(data, piece)) return fail();
        if (piece.skip) return ok_;
        return put({piece.before, data, piece.after});
    }

    bool finish() override {
        if (!head_sent_ || finished_) return ok_;
        finished_ = true;
        // Takes the closing bytes of the framing, if it has any. With an empty body this call is
        // also what sends the held head.
        std::string_view last;
        if (!framing_.end(last)) return fail();
        return put({last});
    }

    bool head_sent() const override { return head_sent_; }
    // Marking the head as sent keeps serve_blocking_exchange from adding a 500, and clearing ok_
    // makes complete() false, so the connection is not reused.
    void abort() override {
        head_sent_ = true;
        finished_ = true;
        ok_ = false;
    }
    bool complete() const { return finished_ && ok_; }
    bool keep_alive() const { return framing_.keep_alive(); }

private:
    // Sends the held head (if any) and `pieces` in one system call.
    bool put(std::initializer_list<std::string_view> pieces) {
        if (!ok_) return false;
        // Room for the held head and the three pieces write() passes; a longer list needs a larger
        // array.
        iovec iov[4];
        int count = 0;
        if (!pending_head_.empty()) iov[count++] = {pending_head_.data(), pending_head_.size()};
        for (auto p : pieces)
            if (!p.empty()) iov[count++] = {const_cast<char*>(p.data()), p.size()};
        if (count == 0) return true;
        boost::system::error_code ec;
        if (!socket_.write_all(iov, count, ec)) ok_ = false;
        pending_head_.clear();
        return ok_;
    }
    bool fail() {
        ok_ = false;
        return false;
    }

    Socket& socket_;
    ResponseFraming framing_;
    bool head_sent_ = false;
    bool finished_ = false;
    bool ok_ = true;
    std::string pending_head_;
};

// Lends the descriptor to a Socket for the exchange and takes it back at the end.
struct BorrowedSocket {
    Socket socket;
    ~BorrowedSocket() { socket.release(); }
};

}  // namespace

Request make_request(const RequestParser& parser, const std::string& peer) {
    const auto& msg = parser.get();
    Request r;
    r.method = std::string(msg.method_string());
    r.target = std::string(msg.target());
    auto q = r.target.find('?');
    // Without a "?" q is npos and the whole target is the path. "/a%20b?x=1" gives the raw path
    // "/a%20b" and the query "x=1". Decoding comes after the split, so an encoded question mark
    // cannot start a query.
    r.raw_path = r.target.substr(0, q);
    r.raw_query = q == std::string::npos ? "" : r.target.substr(q + 1);
    r.path = percent_decode(r.raw_path);
    r.version = msg.version();
    for (const auto& field : msg) r.headers.add(std::string(field.name_string()), std::string(field.value()));
    r.client_address = peer;
    return r;
}

bool serve_blocking_exchange(BlockingExchangeSetup setup, Request request, RequestParser& parser,
                             beast::flat_buffer& buffer, const Handler& handler) {
    // The time limits were set on the descriptor when it was accepted.
    BorrowedSocket borrowed{Socket(setup.fd, -1, -1)};
    Socket& socket = borrowed.socket;
    // The reader lives on this stack and the request only points to it, so a handler must not use
    // request.body after it returns.
    StreamedBody body(socket, buffer, parser, std::move(setup.received_body), setup.body_deadline);
    request.body = &body;
    request.server_stopping = setup.stopping;
    request.client_left = [fd = setup.fd] {
        // The zero timeout makes this a check that never waits. A client that has shut down just
        // its sending side counts as gone too.
        pollfd p{fd, POLLRDHUP, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    };
    ConnectionWriter writer(socket, request.method == "HEAD", request.version < 11, setup.keep_alive);
    try {
        handler(request, writer);
    } catch (const std::exception& e) {
        if (!writer.head_sent()) respond(writer, 500, "text/plain; charset=utf-8", e.what());
    }
    if (!writer.head_sent()) respond(writer, 500, "", "");
    writer.finish();
    // Checked before draining, since there is no use in reading the rest of a body on a connection
    // that will be closed.
    if (!writer.complete() || !writer.keep_alive() || body.failed()) return false;
    // Skip what the handler left of the request body so the next request starts clean.
    char scratch[16384];
    std::uint64_t skipped = 0;
    while (!parser.is_done()) {
        auto n = body.read(scratch, sizeof scratch);
        // At most 1 MiB (1 << 20 bytes) is skipped; beyond that, giving up the connection is the
        // answer. A failed read ends it the same way.
        if (!n || (skipped += *n) > (1u << 20)) return false;
    }
    return true;
}

}  // namespace orvel::http
