/*
 * Each round of run() waits in epoll until a descriptor is ready, a timer falls due or the eventfd
 * is written, then calls watchers and posted tasks in the order of the batch, and due timers last.
 * Other threads touch only the queue and the stop flag, both under one mutex, and write the
 * eventfd to end the wait. Watches and timers have no lock, so they belong to the loop's thread. A
 * callback that blocks holds up everything else on the loop.
 */
#include "common/http/event_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace orvel::http {

Result<std::unique_ptr<EventLoop>> EventLoop::create() {
    int epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd < 0) return make_error(std::string("failed to create epoll: ") + std::strerror(errno));
    int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd < 0) {
        // Saved first, since close() may overwrite errno.
        int e = errno;
        ::close(epoll_fd);
        return make_error(std::string("failed to create eventfd: ") + std::strerror(e));
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    // The upper half stays 0, which marks the wake descriptor in run(); watch() numbers its
    // generations from 1.
    ev.data.u64 = static_cast<std::uint64_t>(wake_fd);
    ::epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &ev);
    return std::unique_ptr<EventLoop>(new EventLoop(epoll_fd, wake_fd));
}

EventLoop::~EventLoop() {
    ::close(wake_fd_);
    ::close(epoll_fd_);
}

// False on every thread until run() has stored its id.
bool EventLoop::in_loop_thread() const { return std::this_thread::get_id() == thread_; }

void EventLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(posted_mu_);
        posted_.push_back(std::move(task));
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

void EventLoop::stop() {
    {
        std::lock_guard lock(posted_mu_);
        stopping_ = true;
    }
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
}

bool EventLoop::watch(int fd, std::uint32_t events, Watcher watcher) {
    // The generation in the event data tells a stale event of a closed descriptor from one of a new
    // descriptor that got the same number within one batch of events.
    std::uint32_t generation = ++generation_;
    epoll_event ev{};
    ev.events = events;
    // Generation 3 on descriptor 7 gives 0x0000000300000007; run() splits it again.
    ev.data.u64 = (static_cast<std::uint64_t>(generation) << 32) | static_cast<std::uint32_t>(fd);
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        if (errno != EEXIST || ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev) != 0) return false;
    }
    watches_[fd] = Watch{generation, events, std::make_shared<Watcher>(std::move(watcher))};
    return true;
}

void EventLoop::change(int fd, std::uint32_t events) {
    auto it = watches_.find(fd);
    if (it == watches_.end() || it->second.events == events) return;
    it->second.events = events;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = (static_cast<std::uint64_t>(it->second.generation) << 32) | static_cast<std::uint32_t>(fd);
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev);
}

void EventLoop::unwatch(int fd) {
    if (watches_.erase(fd) == 0) return;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
}

EventLoop::TimerId EventLoop::start_timer(std::chrono::milliseconds after, std::function<void()> fire) {
    TimerId id = next_timer_++;
    auto when = Clock::now() + after;
    deadlines_.emplace(when, id);
    timers_.emplace(id, std::make_pair(when, std::move(fire)));
    return id;
}

void EventLoop::cancel_timer(TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    // Timers may share a deadline, so the id picks the right entry among equals.
    auto [first, last] = deadlines_.equal_range(it->second.first);
    for (auto d = first; d != last; ++d)
        if (d->second == id) {
            deadlines_.erase(d);
            break;
        }
    timers_.erase(it);
}

int EventLoop::next_timeout_ms() const {
    if (deadlines_.empty()) return -1;
    // Rounded up: 0.3 ms left waits 1 ms, where rounding down to 0 would spin until the deadline.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadlines_.begin()->first - Clock::now()).count();
    // With a timer five minutes away the loop wakes after 60 seconds, finds nothing due and waits
    // again.
    return wait <= 0 ? 0 : static_cast<int>(std::min<long long>(wait, 60000));
}

void EventLoop::run_due_timers() {
    auto now = Clock::now();
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
        TimerId id = deadlines_.begin()->second;
        deadlines_.erase(deadlines_.begin());
        auto it = timers_.find(id);
        if (it == timers_.end()) continue;
        auto fire = std::move(it->second.second);
        // Both entries are gone before the call, so the callback may start timers or cancel its
        // own id harmlessly.
        timers_.erase(it);
        fire();
    }
}

void EventLoop::run_posted() {
    std::uint64_t count;
    // Resets the counter before the queue is taken; the other way round, a task posted in between
    // could lose its wake-up and sit in the queue.
    [[maybe_unused]] auto n = ::read(wake_fd_, &count, sizeof count);
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(posted_mu_);
        // Tasks run outside the lock, so they may call post(); what they add waits for the next
        // round.
        tasks.swap(posted_);
    }
    for (auto& task : tasks) task();
}

void EventLoop::run() {
    thread_ = std::this_thread::get_id();
    epoll_event events[64];
    for (;;) {
        {
            std::lock_guard lock(posted_mu_);
            // Tasks still queued at stop() run before the loop ends.
            if (stopping_ && posted_.empty()) return;
        }
        int n = ::epoll_wait(epoll_fd_, events, 64, next_timeout_ms());
        // After a signal n is -1: the batch is skipped, but due timers still run.
        if (n < 0 && errno != EINTR) return;
        for (int i = 0; i < n; ++i) {
            int fd = static_cast<int>(events[i].data.u64 & 0xffffffffu);
            if (fd == wake_fd_ && (events[i].data.u64 >> 32) == 0) {
                run_posted();
                continue;
            }
            auto it = watches_.find(fd);
            if (it == watches_.end() || it->second.generation != (events[i].data.u64 >> 32)) continue;
            // Held by a copy, so the watcher may unwatch its own descriptor while it runs.
            auto watcher = it->second.watcher;
            (*watcher)(events[i].events);
        }
        run_due_timers();
    }
}

}  // namespace orvel::http
