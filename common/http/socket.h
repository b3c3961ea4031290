// An owned (or released), blocking socket descriptor whose reads and writes give up after a time limit. It models
// Beast's SyncReadStream and SyncWriteStream so Beast's parsers can read from it directly.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include <cstddef>

#include <sys/uio.h>

namespace orvel::http {

class Socket {
public:
    Socket() = default;
    Socket(int fd, int read_timeout_ms, int write_timeout_ms)
        : fd_(fd), read_timeout_ms_(read_timeout_ms), write_timeout_ms_(write_timeout_ms) {
        apply_time_limits();
    }
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int fd() const { return fd_; }
    void close();
    // Gives the descriptor back to the caller without closing it.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Reads what is available (at least one byte), waiting at most the read time limit.
    std::size_t read_some_raw(void* data, std::size_t size, boost::system::error_code& ec);
    // Writes all bytes, waiting at most the write time limit for each bit of progress.
    bool write_all(const void* data, std::size_t size, boost::system::error_code& ec);
    // The same for several pieces in one system call where the kernel takes them all.
    bool write_all(iovec* pieces, int count, boost::system::error_code& ec);

    template <class MutableBufferSequence>
    std::size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            boost::asio::mutable_buffer b = *it;
            if (b.size() > 0) return read_some_raw(b.data(), b.size(), ec);
        }
        ec = {};
        return 0;
    }
    template <class MutableBufferSequence>
    std::size_t read_some(const MutableBufferSequence& buffers) {
        boost::system::error_code ec;
        auto n = read_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }
    template <class ConstBufferSequence>
    std::size_t write_some(const ConstBufferSequence& buffers, boost::system::error_code& ec) {
        std::size_t total = 0;
        for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers);
             ++it) {
            boost::asio::const_buffer b = *it;
            if (!write_all(b.data(), b.size(), ec)) return total;
            total += b.size();
        }
        return total;
    }
    template <class ConstBufferSequence>
    std::size_t write_some(const ConstBufferSequence& buffers) {
        boost::system::error_code ec;
        auto n = write_some(buffers, ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

private:
    void apply_time_limits();

    int fd_ = -1;
    int read_timeout_ms_ = -1;
    int write_timeout_ms_ = -1;
};

}  // namespace orvel::http
