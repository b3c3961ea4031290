#include "common/http/server.h"

#include "common/http/socket.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace orvel::http {
namespace {

using Parser = bhttp::request_parser<bhttp::buffer_body>;

// Feeds the handler the request body straight from the socket as it arrives.
class StreamedBody : public BodyReader {
public:
    StreamedBody(Socket& socket, beast::flat_buffer& buffer, Parser& parser)
        : socket_(socket), buffer_(buffer), parser_(parser) {}

    std::optional<std::size_t> read(char* data, std::size_t size) override {
        if (failed_) return std::nullopt;
        while (!parser_.is_done()) {
            auto& body = parser_.get().body();
            body.data = data;
            body.size = size;
            boost::system::error_code ec;
            bhttp::read_some(socket_, buffer_, parser_, ec);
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
    Parser& parser_;
    bool failed_ = false;
};

bool has_no_body(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

std::string clean_header_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '\r' && c != '\n') out.push_back(c);
    return out;
}

class ConnectionWriter : public ResponseWriter {
public:
    ConnectionWriter(Socket& socket, bool head_request, bool http10, bool keep_alive)
        : socket_(socket), head_request_(head_request), http10_(http10), keep_alive_(keep_alive) {}

    bool send_head(int status, const Headers& headers, std::optional<std::uint64_t> content_length) override {
        if (head_sent_) return false;
        head_sent_ = true;
        no_body_ = head_request_ || has_no_body(status);
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) + "\r\n";
        std::string connection;  // tokens a handler names, kept alongside our own "close"
        for (const auto& [name, value] : headers) {
            if (iequals(name, "Connection")) {
                connection += (connection.empty() ? "" : ", ") + clean_header_text(value);
                continue;
            }
            if (iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding")) continue;
            head += clean_header_text(name) + ": " + clean_header_text(value) + "\r\n";
        }
        if (content_length) {
            if (!has_no_body(status)) head += "Content-Length: " + std::to_string(*content_length) + "\r\n";
            remaining_ = *content_length;
        } else if (!no_body_) {
            if (http10_) {
                keep_alive_ = false;  // the end of the body is the end of the connection
            } else {
                chunked_ = true;
                head += "Transfer-Encoding: chunked\r\n";
            }
        }
        if (!keep_alive_) connection += connection.empty() ? "close" : ", close";
        if (!connection.empty()) head += "Connection: " + connection + "\r\n";
        head += "\r\n";
        // The head waits for the first piece of body (or the end), so a small answer is one send.
        pending_head_ = std::move(head);
        return ok_;
    }

    bool write(std::string_view data) override {
        if (!head_sent_ || finished_) return false;
        if (no_body_ || data.empty()) return ok_;
        if (remaining_) {
            if (data.size() > *remaining_) return fail();
            *remaining_ -= data.size();
            return put({data});
        }
        if (chunked_) {
            char size_line[24];
            int n = std::snprintf(size_line, sizeof size_line, "%zx\r\n", data.size());
            return put({std::string_view(size_line, static_cast<std::size_t>(n)), data, "\r\n"});
        }
        return put({data});
    }

    bool finish() override {
        if (!head_sent_ || finished_) return ok_;
        finished_ = true;
        if (remaining_ && *remaining_ != 0 && !no_body_) return fail();  // promised bytes never came
        if (chunked_) return put({"0\r\n\r\n"});
        return put({});
    }

    bool head_sent() const override { return head_sent_; }
    void abort() override {
        head_sent_ = true;
        finished_ = true;
        ok_ = false;
    }
    bool complete() const { return finished_ && ok_; }
    bool keep_alive() const { return keep_alive_; }

private:
    // Sends the held head (if any) and `pieces` in one system call.
    bool put(std::initializer_list<std::string_view> pieces) {
        if (!ok_) return false;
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
    bool head_request_;
    bool http10_;
    bool keep_alive_;
    bool head_sent_ = false;
    bool finished_ = false;
    bool no_body_ = false;
    bool chunked_ = false;
    bool ok_ = true;
    std::optional<std::uint64_t> remaining_;
    std::string pending_head_;
};

void send_bare_status(Socket& socket, int status) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason_phrase(status)) +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    boost::system::error_code ec;
    socket.write_all(text.data(), text.size(), ec);
}

Request make_request(const Parser& parser, const std::string& peer, BodyReader& body) {
    const auto& msg = parser.get();
    Request r;
    r.method = std::string(msg.method_string());
    r.target = std::string(msg.target());
    auto q = r.target.find('?');
    r.raw_path = r.target.substr(0, q);
    r.raw_query = q == std::string::npos ? "" : r.target.substr(q + 1);
    r.path = percent_decode(r.raw_path);
    r.version = msg.version();
    for (const auto& field : msg) r.headers.add(std::string(field.name_string()), std::string(field.value()));
    r.client_address = peer;
    r.body = &body;
    return r;
}

std::string peer_name(const sockaddr_in& addr) {
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(addr.sin_port));
}

}  // namespace

Server::Server(ServerOptions options, Handler handler) : options_(std::move(options)), handler_(std::move(handler)) {}

Server::~Server() { stop(); }

Result<void> Server::start() {
    if (::pipe2(wake_pipe_, O_CLOEXEC) != 0) return make_error(std::string("failed to create pipe: ") + std::strerror(errno));
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
    acceptor_ = std::thread([this] { accept_loop(); });
    return {};
}

void Server::stop() {
    if (stopping_.exchange(true)) return;
    if (wake_pipe_[1] >= 0) {
        char c = 1;
        [[maybe_unused]] auto n = ::write(wake_pipe_[1], &c, 1);
    }
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::unique_lock lock(mu_);
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
        idle_.wait(lock, [this] { return active_ == 0; });
    }
    if (listen_fd_ >= 0) ::close(listen_fd_);
    for (int& p : wake_pipe_) {
        if (p >= 0) ::close(p);
        p = -1;
    }
    listen_fd_ = -1;
}

void Server::accept_loop() {
    for (;;) {
        {
            std::unique_lock lock(mu_);
            idle_.wait(lock, [this] { return active_ < options_.max_connections || stopping_; });
        }
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (stopping_) return;
        if (r < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            std::lock_guard lock(mu_);
            open_fds_.insert(fd);
            ++active_;
        }
        std::thread([this, fd, name = peer_name(peer)] { serve_connection(fd, name); }).detach();
    }
}

void Server::serve_connection(int fd, std::string peer) {
    {
        Socket socket(fd, options_.idle_timeout_ms, options_.write_timeout_ms);
        beast::flat_buffer buffer;
        for (;;) {
            Parser parser;
            parser.header_limit(static_cast<std::uint32_t>(options_.max_header_bytes));
            parser.body_limit(std::numeric_limits<std::uint64_t>::max());  // boost::none misbehaves in 1.74
            boost::system::error_code ec;
            bhttp::read_header(socket, buffer, parser, ec);
            if (ec) {
                bool quiet = ec == bhttp::error::end_of_stream || ec == boost::asio::error::eof ||
                             ec == boost::asio::error::timed_out || buffer.size() == 0;
                if (!quiet) send_bare_status(socket, ec == bhttp::error::header_limit ? 431 : 400);
                break;
            }
            StreamedBody body(socket, buffer, parser);
            Request request = make_request(parser, peer, body);
            bool keep_alive = parser.get().keep_alive() && !stopping_;
            ConnectionWriter writer(socket, request.method == "HEAD", request.version < 11, keep_alive);
            try {
                handler_(request, writer);
            } catch (const std::exception& e) {
                if (!writer.head_sent()) respond(writer, 500, "text/plain; charset=utf-8", e.what());
            }
            if (!writer.head_sent()) respond(writer, 500, "", "");
            writer.finish();
            if (!writer.complete() || !writer.keep_alive() || body.failed()) break;
            // Skip what the handler left of the request body so the next request starts clean.
            char scratch[16384];
            std::uint64_t skipped = 0;
            bool drained = true;
            while (!parser.is_done()) {
                auto n = body.read(scratch, sizeof scratch);
                if (!n || (skipped += *n) > (1u << 20)) {
                    drained = false;
                    break;
                }
            }
            if (!drained) break;
        }
        // Forget the descriptor before closing it, so stop() never shuts down a reused number.
        {
            std::lock_guard lock(mu_);
            open_fds_.erase(fd);
        }
    }
    std::lock_guard lock(mu_);
    --active_;
    idle_.notify_all();
}

}  // namespace orvel::http
