/*
 * Runs queued jobs on detached threads that are started on demand and counted in threads_. One
 * mutex guards the queue and the counters, and it is released while a job runs. Since no thread is
 * joined, shut_down() waits for the count to fall to zero.
 */
#include "common/http/worker_pool.h"

#include <chrono>
#include <thread>

namespace orvel::http {

WorkerPool::~WorkerPool() { shut_down(); }

void WorkerPool::run(std::function<void()> job) {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    if (idle_ > 0 || threads_ >= max_threads_) {
        wake_.notify_one();
        return;
    }
    ++threads_;
    std::thread([this] { work(); }).detach();
}

void WorkerPool::work() {
    std::unique_lock lock(mu_);
    for (;;) {
        if (jobs_.empty()) {
            // Looked at only when the queue is empty, so jobs already queued still run during a
            // shutdown.
            if (shutting_down_) break;
            ++idle_;
            bool woken =
                wake_.wait_for(lock, std::chrono::seconds(10), [this] { return !jobs_.empty() || shutting_down_; });
            --idle_;
            if (!woken) break;  // idle for long enough
            continue;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // whatever the job held goes before the thread may end
        lock.lock();
    }
    --threads_;
    // Notified under the lock, so shut_down() cannot return, and the pool be destroyed, while this
    // thread still uses ended_.
    ended_.notify_all();
}

void WorkerPool::shut_down() {
    std::unique_lock lock(mu_);
    shutting_down_ = true;
    wake_.notify_all();
    ended_.wait(lock, [this] { return threads_ == 0; });
}

}  // namespace orvel::http
