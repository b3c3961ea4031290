// Threads for handlers that block. A job never waits for a busy thread while fewer than `max_threads`
// exist, so one slow handler (a bridge call that dials Discord) cannot hold up another; threads left
// idle for a while end.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace orvel::http {

class WorkerPool {
public:
    explicit WorkerPool(int max_threads) : max_threads_(max_threads) {}
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void run(std::function<void()> job);
    // Waits for queued and running jobs and for every thread to end.
    void shut_down();

private:
    void work();

    const int max_threads_;
    std::mutex mu_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    std::deque<std::function<void()>> jobs_;
    int threads_ = 0;
    int idle_ = 0;
    bool shutting_down_ = false;
};

}  // namespace orvel::http
