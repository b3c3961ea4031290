// One thread's event loop: level-triggered epoll over descriptors, one-shot timers, and tasks posted
// from other threads. Everything but post() and stop() must be called on the loop's own thread.
#pragma once

#include "common/result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orvel::http {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    // Receives the epoll event bits (EPOLLIN, EPOLLOUT, EPOLLHUP, EPOLLERR).
    using Watcher = std::function<void(std::uint32_t events)>;
    using TimerId = std::uint64_t;

    static Result<std::unique_ptr<EventLoop>> create();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs until stop(); the calling thread becomes the loop's thread.
    void run();
    void stop();
    void post(std::function<void()> task);
    bool in_loop_thread() const;

    // Calls `watcher` whenever `fd` is ready for `events` (replaces an earlier watch of the same fd).
    // Returns false when the kernel refuses the descriptor.
    bool watch(int fd, std::uint32_t events, Watcher watcher);
    // Changes the events of a watched descriptor, keeping its watcher.
    void change(int fd, std::uint32_t events);
    void unwatch(int fd);

    TimerId start_timer(std::chrono::milliseconds after, std::function<void()> fire);
    void cancel_timer(TimerId id);

private:
    EventLoop(int epoll_fd, int wake_fd) : epoll_fd_(epoll_fd), wake_fd_(wake_fd) {}
    struct Watch {
        std::uint32_t generation;
        std::uint32_t events;
        std::shared_ptr<Watcher> watcher;
    };
    int next_timeout_ms() const;
    void run_due_timers();
    void run_posted();

    int epoll_fd_;
    int wake_fd_;
    std::uint32_t generation_ = 0;
    std::unordered_map<int, Watch> watches_;
    std::multimap<Clock::time_point, TimerId> deadlines_;
    std::unordered_map<TimerId, std::pair<Clock::time_point, std::function<void()>>> timers_;
    TimerId next_timer_ = 1;

    std::mutex posted_mu_;
    std::vector<std::function<void()>> posted_;
    bool stopping_ = false;  // guarded by posted_mu_
    std::thread::id thread_;
};

}  // namespace orvel::http
