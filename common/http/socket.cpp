/*
 * Moves bytes over a blocking descriptor and turns the outcome of each system call into a Boost
 * error code. The time limits are kept by the kernel on the descriptor, so a move takes them along
 * and nothing has to be set again. Both forms of write_all end in the same sendmsg loop, while a
 * read returns with the first bytes that come. A descriptor of -1 marks a socket that owns
 * nothing.
 */
#include "common/http/socket.h"

#include <boost/asio/error.hpp>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <cerrno>

namespace orvel::http {

Socket::Socket(Socket&& other) noexcept
    : fd_(other.fd_), read_timeout_ms_(other.read_timeout_ms_), write_timeout_ms_(other.write_timeout_ms_) {
    // The source must own nothing from here on, or its destructor would close the descriptor that
    // now belongs to this object.
    other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this check a self-assignment would close the very descriptor it is meant to keep.
    if (this != &other) {
        close();
        fd_ = other.fd_;
        read_timeout_ms_ = other.read_timeout_ms_;
        write_timeout_ms_ = other.write_timeout_ms_;
        other.fd_ = -1;
    }
    return *this;
}

Socket::~Socket() { close(); }

void Socket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// Descriptors are blocking with SO_RCVTIMEO/SO_SNDTIMEO set to the time limits, so a read or write is one
// system call and EAGAIN means the limit passed.
void Socket::apply_time_limits() {
    auto set = [this](int option, int ms) {
        // A negative limit leaves the option as the descriptor already has it. Otherwise 1500 ms,
        // for example, becomes 1 s and 500000 us.
        if (ms < 0) return;
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        ::setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof tv);
    };
    set(SO_RCVTIMEO, read_timeout_ms_);
    set(SO_SNDTIMEO, write_timeout_ms_);
}

// The size must be above zero, because recv also returns 0 for an empty buffer and that would be
// reported as eof. read_some skips empty buffers before it calls this.
std::size_t Socket::read_some_raw(void* data, std::size_t size, boost::system::error_code& ec) {
    ec = {};
    for (;;) {
        ssize_t n = ::recv(fd_, data, size, 0);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) {
            ec = boost::asio::error::eof;
            return 0;
        }
        if (errno == EINTR) continue;
        ec = errno == EAGAIN || errno == EWOULDBLOCK
                 ? make_error_code(boost::asio::error::timed_out)
                 : boost::system::error_code(errno, boost::system::system_category());
        return 0;
    }
}

bool Socket::write_all(const void* data, std::size_t size, boost::system::error_code& ec) {
    iovec piece{const_cast<void*>(data), size};
    return write_all(&piece, 1, ec);
}

// Uses up the caller's array: entries are advanced in place as bytes go out, so it cannot be sent
// again afterwards.
bool Socket::write_all(iovec* pieces, int count, boost::system::error_code& ec) {
    ec = {};
    while (count > 0) {
        msghdr msg{};
        msg.msg_iov = pieces;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
        // would by default end the process.
        ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            ec = errno == EAGAIN || errno == EWOULDBLOCK
                     ? make_error_code(boost::asio::error::timed_out)
                     : boost::system::error_code(errno, boost::system::system_category());
            return false;
        }
        auto sent = static_cast<std::size_t>(n);
        // Steps over the pieces sent whole, then trims the one sent in part. With pieces of 10 and
        // 20 bytes and 15 sent, the first is dropped and the second starts 5 bytes in with 15
        // left.
        while (count > 0 && sent >= pieces->iov_len) {
            sent -= pieces->iov_len;
            ++pieces;
            --count;
        }
        if (count > 0) {
            pieces->iov_base = static_cast<char*>(pieces->iov_base) + sent;
            pieces->iov_len -= sent;
        }
    }
    return true;
}

}  // namespace orvel::http
