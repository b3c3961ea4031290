#include "common/http/socket.h"

#include <boost/asio/error.hpp>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvel::http {

Socket::Socket(Socket&& other) noexcept
    : fd_(other.fd_), read_timeout_ms_(other.read_timeout_ms_), write_timeout_ms_(other.write_timeout_ms_) {
    other.fd_ = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept {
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

static bool wait_for(int fd, short events, int timeout_ms, boost::system::error_code& ec) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeout_ms);
        if (r > 0) return true;
        if (r == 0) {
            ec = boost::asio::error::timed_out;
            return false;
        }
        if (errno != EINTR) {
            ec = boost::system::error_code(errno, boost::system::system_category());
            return false;
        }
    }
}

std::size_t Socket::read_some_raw(void* data, std::size_t size, boost::system::error_code& ec) {
    ec = {};
    if (!wait_for(fd_, POLLIN, read_timeout_ms_, ec)) return 0;
    for (;;) {
        ssize_t n = ::recv(fd_, data, size, 0);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n == 0) {
            ec = boost::asio::error::eof;
            return 0;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_for(fd_, POLLIN, read_timeout_ms_, ec)) return 0;
            continue;
        }
        ec = boost::system::error_code(errno, boost::system::system_category());
        return 0;
    }
}

bool Socket::write_all(const void* data, std::size_t size, boost::system::error_code& ec) {
    ec = {};
    auto p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::send(fd_, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_for(fd_, POLLOUT, write_timeout_ms_, ec)) return false;
            continue;
        }
        ec = boost::system::error_code(n < 0 ? errno : EPIPE, boost::system::system_category());
        return false;
    }
    return true;
}

}  // namespace orvel::http
