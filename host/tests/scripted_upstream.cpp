#include "host/tests/scripted_upstream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace orvel::testing {

ScriptedUpstream::ScriptedUpstream(Script script) : script_(std::move(script)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("scripted upstream failed to listen");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor is joined first, so no thread or socket is added afterwards. Shutting the sockets
// down then ends blocked reads. The lock is released before the joins, because serve() takes it on
// its way out.
ScriptedUpstream::~ScriptedUpstream() {
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard lock(mu_);
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& thread : threads_) thread.join();
    ::close(listen_fd_);
}

void ScriptedUpstream::accept_loop() {
    while (!stopping_) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(mu_);
        open_fds_.push_back(fd);
        threads_.emplace_back([this, fd, connection = connections_++] { serve(fd, connection); });
    }
}

void ScriptedUpstream::serve(int fd, int connection) {
    std::string buffer;
    char chunk[4096];
    for (int request = 0;; ++request) {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) goto done;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        std::string head = buffer.substr(0, end + 4);
        buffer.erase(0, end + 4);
        // A request body (the proxy sends those with a length) is read, so closing never cuts it off.
        if (auto at = head.find("\r\nContent-Length: "); at != std::string::npos) {
            // 18 is the length of the searched text, line break and space included, so parsing
            // starts at the first digit.
            std::size_t length = std::stoul(head.substr(at + 18));
            while (buffer.size() < length) {
                ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) goto done;
                buffer.append(chunk, static_cast<std::size_t>(n));
            }
            buffer.erase(0, length);
        }
        Reply reply = script_(connection, request, head);
        // Small slices with pauses, so heads and chunk sizes arrive split across reads.
        for (std::size_t off = 0; off < reply.bytes.size(); off += reply.slice) {
            std::string_view slice = std::string_view(reply.bytes).substr(off, reply.slice);
            if (::send(fd, slice.data(), slice.size(), MSG_NOSIGNAL) < 0) goto done;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (reply.close_after) break;
    }
done:
    std::lock_guard lock(mu_);
    // Delisting and closing happen under one lock, so the destructor cannot shut down a descriptor
    // number that has been reused.
    open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    ::close(fd);
}

}  // namespace orvel::testing
