// A stand-in for the Discord client's IPC socket: it records every frame it receives and answers each one
// as its policy says, including the ways a real client can misbehave.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::testing {

struct ReceivedFrame {
    int connection = 0;  // 0 for the first connection accepted, 1 for the next, ...
    std::uint32_t opcode = 0;
    std::string payload;
};

enum class FakeReply {
    Answer,          // a small JSON object
    Refuse,          // Discord's error event for an activity it does not accept
    AnswerAndClose,  // a small JSON object, then the connection is closed
    Silent,          // never answers
    Hold,            // answers once release() has been called
    HugeLength,      // a header announcing 2 GiB
    NotJson,         // a payload that is not JSON
    NotUtf8,         // a JSON object whose text holds a byte that is not UTF-8
    NotObject,       // JSON, but an array
    Close,           // closes the connection without answering
};

class FakeDiscord {
public:
    using Policy = std::function<FakeReply(const ReceivedFrame&)>;

    explicit FakeDiscord(std::string endpoint, Policy policy = {});
    ~FakeDiscord();
    FakeDiscord(const FakeDiscord&) = delete;
    FakeDiscord& operator=(const FakeDiscord&) = delete;

    void set_policy(Policy policy);
    void release();

    std::vector<ReceivedFrame> frames() const;
    // Each waits until the condition holds; false after a generous guard time against a hang.
    bool wait_for_frames(std::size_t count);
    bool wait_for_closed_connections(int count);
    int closed_connections() const;

private:
    void run();
    void serve(int fd, int index);
    bool read_exact(int fd, std::string& out, std::size_t count);
    bool wait_readable(int fd);
    void reply(int fd, FakeReply how, const ReceivedFrame& frame);

    std::string endpoint_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    mutable std::mutex mu_;
    std::condition_variable changed_;
    Policy policy_;
    bool released_ = false;
    bool stopping_ = false;
    std::vector<ReceivedFrame> frames_;
    int closed_ = 0;
    std::thread thread_;
};

}  // namespace orvel::testing
