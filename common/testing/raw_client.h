// Test helper: speaks raw HTTP/1.1 to a loopback port and parses one answer, so tests see exactly
// the bytes a client would (status, fields, chunked or fixed bodies).
#pragma once

#include "common/http/message.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvel::testing {

struct RawResponse {
    int status = 0;
    http::Headers headers;
    std::string body;
};

// Holds one connection for its whole life. Bytes read past the end of one answer stay in buffer_,
// so answers to pipelined requests can be read one after another. Failures to connect or send
// throw, while a missing answer is reported as nullopt.
class RawClient {
public:
    // `source` (host order, e.g. 127.0.0.2): the loopback address to connect from; 0 for any.
    explicit RawClient(std::uint16_t port, std::uint32_t source = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The bind has to come before connect, which would otherwise pick the source address
        // itself. The port stays 0, so the system chooses one.
        if (source != 0) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(source);
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
                throw std::runtime_error("bind failed");
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("connect failed");
    }
    ~RawClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void send(const std::string& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a
            // connection closed by the server show up as an exception that a test can catch, not
            // as a signal that ends the test program.
            ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("send failed");
            off += static_cast<std::size_t>(n);
        }
    }

    // Reads until one whole response is parsed; nullopt when the connection ends first or nothing
    // arrives within `timeout_ms`.
    std::optional<RawResponse> read_response(int timeout_ms = 10000, bool head_request = false) {
        RawResponse r;
        // The time limit applies to each wait for more bytes, not to the whole answer, so one that
        // trickles in can take longer than timeout_ms in total.
        while (buffer_.find("\r\n\r\n") == std::string::npos)
            if (!fill(timeout_ms)) return std::nullopt;
        std::string head = buffer_;
        auto end = head.find("\r\n\r\n");
        std::string lines = head.substr(0, end);
        // Takes the head and its blank line off, so that buffer_ now starts with the first byte of
        // the body or of the next answer.
        buffer_.erase(0, end + 4);
        auto first_eol = lines.find("\r\n");
        std::string status_line = lines.substr(0, first_eol);
        // Relies on the fixed width of the version: in "HTTP/1.1 200 OK" the status is the three
        // characters from index 9.
        r.status = std::stoi(status_line.substr(9, 3));
        // A head with no fields has no line end left in it, so the position goes to the end and
        // the loop is skipped.
        std::size_t pos = first_eol == std::string::npos ? lines.size() : first_eol + 2;
        while (pos < lines.size()) {
            auto eol = lines.find("\r\n", pos);
            std::string line = lines.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
            auto colon = line.find(':');
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            r.headers.add(line.substr(0, colon), value);
            if (eol == std::string::npos) break;
            pos = eol + 2;
        }
        // These answers have no body whatever their fields say. A HEAD answer may announce a
        // length, and waiting for that many bytes would run into the time limit or swallow the
        // next answer.
        if (head_request || r.status == 204 || r.status == 304 || r.status / 100 == 1) return r;
        if (auto len = r.headers.get("Content-Length")) {
            std::size_t n = std::stoul(*len);
            while (buffer_.size() < n)
                if (!fill(timeout_ms)) return std::nullopt;
            r.body = buffer_.substr(0, n);
            buffer_.erase(0, n);
        } else if (auto te = r.headers.get("Transfer-Encoding"); te && http::body_is_chunked(r.headers)) {
            for (;;) {
                while (buffer_.find("\r\n") == std::string::npos)
                    if (!fill(timeout_ms)) return std::nullopt;
                auto eol = buffer_.find("\r\n");
                // The chunk size is hexadecimal, so "1e" means 30 bytes.
                std::size_t n = std::stoul(buffer_.substr(0, eol), nullptr, 16);
                // Waits for the size line, the data and the line end after it. For "3\r\nabc\r\n"
                // eol is 1 and n is 3, so 8 bytes are needed. The closing "0\r\n\r\n" needs 5,
                // which assumes no trailer fields.
                while (buffer_.size() < eol + 2 + n + 2)
                    if (!fill(timeout_ms)) return std::nullopt;
                r.body += buffer_.substr(eol + 2, n);
                buffer_.erase(0, eol + 2 + n + 2);
                if (n == 0) break;
            }
        } else {
            // With neither a length nor chunks the body runs until the connection closes;
            // timeout_ms without a byte ends it as well.
            while (fill(timeout_ms)) {
            }
            r.body = buffer_;
            buffer_.clear();
        }
        return r;
    }

    // Reads whatever arrives within `timeout_ms` (for checking partial, streamed answers).
    std::string read_available(int timeout_ms) {
        // Waits for one arrival only and returns as soon as it is read, along with anything left
        // over from earlier reads. The result is empty when nothing came.
        fill(timeout_ms);
        std::string out = buffer_;
        buffer_.clear();
        return out;
    }

    // True when the server closed the connection within `timeout_ms`.
    bool closed_within(int timeout_ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            // Polls in slices of 50 ms so the deadline is checked regularly. Bytes that arrive
            // meanwhile are thrown away, and a reset connection counts as closed just like an
            // orderly end.
            if (::poll(&p, 1, 50) > 0) {
                char c[4096];
                ssize_t n = ::recv(fd_, c, sizeof c, 0);
                if (n <= 0) return true;
            }
        }
        return false;
    }

    // Ends only the sending side: the server sees the end of the input, but its answer can still
    // be read.
    void shutdown_write() { ::shutdown(fd_, SHUT_WR); }

private:
    // Adds one read's worth of bytes to buffer_. A false result does not tell a time limit from a
    // closed connection or an error.
    bool fill(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        char chunk[65536];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
};

// One complete request on a fresh connection.
inline std::optional<RawResponse> raw_request(std::uint16_t port, const std::string& bytes, bool head_request = false,
                                              std::uint32_t source = 0) {
    RawClient c(port, source);
    c.send(bytes);
    return c.read_response(10000, head_request);
}

}  // namespace orvel::testing
