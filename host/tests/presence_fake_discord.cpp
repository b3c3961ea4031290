/*
 * Runs a Unix-socket server on one background thread that serves one client at a time, records the
 * frames it decodes and answers them as a policy function chooses. run() accepts, serve() loops
 * over the frames of one connection, and reply() turns the chosen answer into bytes. That thread
 * and the test share the frames, the policy, the close counter and two flags under mu_, and
 * changed_ wakes waiters when frames, counter or flags change. Because a condition variable cannot
 * interrupt poll(), the destructor also writes to a pipe that each socket wait watches.
 */
#include "presence_fake_discord.h"

#include "host/discord/frame.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvel::testing {
namespace {

constexpr auto guard_time = std::chrono::seconds(20);

// Loops because send() may take only part of the bytes. MSG_NOSIGNAL makes a write to a closed
// peer return an error instead of raising SIGPIPE, which would end the test process.
void send_all(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;  // the client went away; nothing to record
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

FakeDiscord::FakeDiscord(std::string endpoint, Policy policy)
    : endpoint_(std::move(endpoint)), policy_(std::move(policy)) {
    if (::pipe(stop_pipe_) != 0) throw std::runtime_error("pipe failed");
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, endpoint_.c_str(), sizeof address.sun_path - 1);
    ::unlink(endpoint_.c_str());
    if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 8) != 0) {
        throw std::runtime_error("cannot listen on " + endpoint_ + ": " + std::strerror(errno));
    }
    // Started last, once the socket listens and the other members are built, because run() uses
    // them at once.
    thread_ = std::thread([this] { run(); });
}

FakeDiscord::~FakeDiscord() {
    {
        std::lock_guard lock(mu_);
        // Set under the mutex so that a held reply cannot miss it between testing its condition
        // and going to sleep.
        stopping_ = true;
    }
    changed_.notify_all();
    (void)!::write(stop_pipe_[1], "x", 1);
    // The byte in the pipe is never read, so the pipe stays readable and later socket waits also
    // fail; the thread unwinds from serve() through run() and ends before the descriptors are
    // closed.
    thread_.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    ::unlink(endpoint_.c_str());
}

void FakeDiscord::set_policy(Policy policy) {
    std::lock_guard lock(mu_);
    policy_ = std::move(policy);
}

void FakeDiscord::release() {
    {
        std::lock_guard lock(mu_);
        released_ = true;
    }
    changed_.notify_all();
}

std::vector<ReceivedFrame> FakeDiscord::frames() const {
    std::lock_guard lock(mu_);
    return frames_;
}

bool FakeDiscord::wait_for_frames(std::size_t count) {
    std::unique_lock lock(mu_);
    // The condition is tested before sleeping, so frames that arrived before the call count too.
    return changed_.wait_for(lock, guard_time, [&] { return frames_.size() >= count; });
}

bool FakeDiscord::wait_for_closed_connections(int count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, guard_time, [&] { return closed_ >= count; });
}

int FakeDiscord::closed_connections() const {
    std::lock_guard lock(mu_);
    return closed_;
}

bool FakeDiscord::wait_readable(int fd) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    while (::poll(entries, 2, -1) < 0) {
        if (errno != EINTR) return false;
    }
    // A stop wins even when the socket is readable as well. A hang-up also returns true here, and
    // the recv() or accept4() that follows reports it.
    return (entries[1].revents & POLLIN) == 0;
}

bool FakeDiscord::read_exact(int fd, std::string& out, std::size_t count) {
    out.assign(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        if (!wait_readable(fd)) return false;
        ssize_t n = ::recv(fd, out.data() + filled, count - filled, 0);
        if (n <= 0) return false;
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

void FakeDiscord::run() {
    // A second client waits in the listen queue until the first connection ends, so frames of
    // different connections never interleave.
    for (int index = 0;; ++index) {
        if (!wait_readable(listen_fd_)) return;
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        serve(fd, index);
        ::close(fd);
        {
            std::lock_guard lock(mu_);
            // Counted after the close, so a test that sees the new count knows the descriptor is
            // already gone.
            ++closed_;
        }
        changed_.notify_all();
    }
}

// Serves one connection until the client closes it, the policy closes it, or the fake stops.
void FakeDiscord::serve(int fd, int index) {
    for (;;) {
        std::string header;
        std::string payload;
        if (!read_exact(fd, header, discord::frame_header_size)) return;
        auto decoded = discord::decode_frame_header(header);
        if (!read_exact(fd, payload, decoded.length)) return;

        ReceivedFrame frame{index, decoded.opcode, payload};
        FakeReply how;
        {
            // The frame is recorded before the reply goes out, so a client that has its answer
            // finds the frame in frames(). The policy runs with mu_ held and must not call back
            // into this object's locking methods, which would deadlock.
            std::lock_guard lock(mu_);
            frames_.push_back(frame);
            how = policy_ ? policy_(frame) : FakeReply::Answer;
        }
        changed_.notify_all();
        if (how == FakeReply::Close) return;
        reply(fd, how, frame);
        if (how == FakeReply::AnswerAndClose) return;
    }
}

void FakeDiscord::reply(int fd, FakeReply how, const ReceivedFrame& frame) {
    const std::string answer = nlohmann::json{
        {"cmd", frame.opcode == discord::handshake_opcode ? "DISPATCH" : "SET_ACTIVITY"},
        {"data", nullptr}}.dump();
    switch (how) {
        case FakeReply::Hold: {
            std::unique_lock lock(mu_);
            // released_ is not reset, so after one release() later held replies go out at once.
            changed_.wait(lock, [&] { return released_ || stopping_; });
            if (stopping_) return;
            // Unlocked before sending, so a send that blocks does not stall tests reading the
            // recorded frames.
            lock.unlock();
            send_all(fd, discord::encode_frame(discord::command_opcode, answer));
            return;
        }
        case FakeReply::Answer:
        case FakeReply::AnswerAndClose:
            send_all(fd, discord::encode_frame(discord::command_opcode, answer));
            return;
        case FakeReply::Refuse:
            send_all(fd, discord::encode_frame(
                             discord::command_opcode,
                             R"({"cmd":"SET_ACTIVITY","data":{"code":4000,"message":"child \"activity\" fails because )"
                             R"([\"state\" length must be at least 2 characters long]"},"evt":"ERROR","nonce":"1"})"));
            return;
        case FakeReply::HugeLength:
            // Bytes 4 to 7 of the header hold the little-endian length: ff ff ff 7f reads as
            // 0x7fffffff, or 2,147,483,647, while only the two bytes of the payload follow.
            send_all(fd, discord::encode_frame(discord::command_opcode, "{}").replace(4, 4, "\xff\xff\xff\x7f", 4));
            return;
        case FakeReply::NotJson:
            send_all(fd, discord::encode_frame(discord::command_opcode, "Discord says hello"));
            return;
        case FakeReply::NotUtf8:
            send_all(fd,
                     discord::encode_frame(discord::command_opcode, "{\"evt\":\"ERROR\",\"message\":\"\xff\xfe\"}"));
            return;
        case FakeReply::NotObject:
            send_all(fd, discord::encode_frame(discord::command_opcode, "[1,2]"));
            return;
        case FakeReply::Silent:
        case FakeReply::Close:
            return;
    }
}

}  // namespace orvel::testing
