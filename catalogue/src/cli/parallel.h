// Runs numbered jobs on a few threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace orvel::catalogue {

// The number of parallel jobs by default: one per processor core.
inline unsigned default_job_count() { return std::max(1u, std::thread::hardware_concurrency()); }

// Calls `job(i)` for every i below `count` on `workers` threads. A job that answers false stops
// the others from starting new jobs; `run_parallel` returns once every started job has ended.
inline void run_parallel(std::size_t count, unsigned workers, const std::function<bool(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stopped{false};
    auto worker = [&] {
        while (!stopped) {
            auto index = next++;
            if (index >= count) return;
            if (!job(index)) stopped = true;
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < std::max(1u, workers); ++i) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
}

}  // namespace orvel::catalogue
