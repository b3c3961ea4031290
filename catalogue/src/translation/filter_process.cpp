/*
 * Runs one child program over three pipes and gives back what it printed, or an error. The work is
 * one poll loop that feeds the input and drains both outputs together, since doing one after the
 * other could leave parent and child each waiting on a full pipe. Small owner types tie the
 * descriptors, spawn settings, process group and signal mask to the scope of the call, so an early
 * return undoes what was set up by then. Their declaration order counts, because they are undone
 * in reverse.
 */
#include "catalogue/src/translation/filter_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <tuple>
#include <utility>

extern char** environ;

namespace orvel::catalogue {
namespace {

// Sole owner of a descriptor, with -1 for none. A move leaves -1 behind, so one descriptor is not
// closed twice.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

struct Pipe {
    Fd read;
    Fd write;
};

// O_CLOEXEC keeps these ends out of programs started elsewhere in the process at the same time. A
// stray copy of a write end would hold back the end of file that the reader waits for.
Result<Pipe> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(std::string("failed to create pipe: ") + std::strerror(errno));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The child's process group, killed and reaped when the run ends in any way.
class ChildGroup {
public:
    explicit ChildGroup(pid_t pid) : pid_(pid) {}
    ~ChildGroup() {
        // After reap() the id is -1 and nothing may be signalled: the old number could belong to
        // another group by then.
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        // Reaping comes after the kill, since the id stays reserved until the child has been
        // waited for.
        reap();
    }
    ChildGroup(const ChildGroup&) = delete;
    ChildGroup& operator=(const ChildGroup&) = delete;

    // Waits for the child; answers its wait status.
    int reap() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return status;
    }
    void kill_all() { ::kill(-pid_, SIGKILL); }

private:
    pid_t pid_;
};

// A write to a filter that stopped reading must fail with EPIPE, not end this process: SIGPIPE is
// held for this thread while the filter runs, and one raised meanwhile is taken off before release.
class HeldBrokenPipeSignal {
public:
    HeldBrokenPipeSignal() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    }
    ~HeldBrokenPipeSignal() {
        timespec no_wait{0, 0};
        // Takes a pending SIGPIPE off without waiting; unblocking while one is pending would
        // deliver it and by default end the process.
        while (sigtimedwait(&set_, nullptr, &no_wait) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    HeldBrokenPipeSignal(const HeldBrokenPipeSignal&) = delete;
    HeldBrokenPipeSignal& operator=(const HeldBrokenPipeSignal&) = delete;

private:
    sigset_t set_;
    sigset_t previous_;
};

// Applied to the parent's ends. A blocking write of a large input would stop the loop from
// reading, while the child may itself be stuck on a full output pipe.
void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

Result<std::string> run_filter(const std::vector<std::string>& argv, const std::string& input,
                               std::chrono::milliseconds limit) {
    if (argv.empty()) return make_error("failed to run filter: no program");
    auto in = make_pipe();
    if (!in) return in.error();
    auto out = make_pipe();
    if (!out) return out.error();
    auto err = make_pipe();
    if (!err) return err.error();

    SpawnSetup setup;
    // The copies made as 0, 1 and 2 lose the close-on-exec flag, so they survive into the program
    // while the original pipe ends close.
    posix_spawn_file_actions_adddup2(setup.actions(), in->read.get(), 0);
    posix_spawn_file_actions_adddup2(setup.actions(), out->write.get(), 1);
    posix_spawn_file_actions_adddup2(setup.actions(), err->write.get(), 2);
    // A group of its own, so that a time-out ends the program's own children too.
    posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(setup.attributes(), 0);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // The argument array has to end in a null pointer. The other pointers borrow from argv, which
    // outlives the spawn.
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, so the message is built from rc and not from
    // errno.
    if (int rc = posix_spawnp(&pid, args[0], setup.actions(), setup.attributes(), args.data(), environ); rc != 0)
        return make_error("failed to start " + argv[0] + ": " + std::strerror(rc));
    ChildGroup child(pid);
    // The parent must drop the child's ends: with its own copy of a write end open, read would not
    // report end of file and the loop would run into the time limit.
    in->read.reset();
    out->write.reset();
    err->write.reset();
    set_nonblocking(in->write.get());
    set_nonblocking(out->read.get());
    set_nonblocking(err->read.get());

    // Blocked after the spawn, because a child inherits the signal mask and the filter would
    // otherwise start with SIGPIPE blocked.
    HeldBrokenPipeSignal held_signal;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string output, errors;
    std::size_t written = 0;
    // With nothing to send, closing at once gives the program its end of input.
    if (input.empty()) in->write.reset();
    char buffer[16384];
    while (out->read.get() >= 0 || err->read.get() >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The limit covers the whole run, not the silence between two reads. Rounding is
        // downwards, so 0.9 ms left counts as 0 and ends the run.
        if (left.count() <= 0) {
            child.kill_all();
            return make_error("failed to run " + argv[0] + ": no answer within " + std::to_string(limit.count()) +
                              " ms");
        }
        // A closed Fd holds -1, which poll skips with revents 0, so finished streams need no
        // special case.
        pollfd fds[3] = {{in->write.get(), POLLOUT, 0}, {out->read.get(), POLLIN, 0}, {err->read.get(), POLLIN, 0}};
        if (::poll(fds, 3, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) continue;
            return make_error(std::string("failed to wait for ") + argv[0] + ": " + std::strerror(errno));
        }
        if (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) {
            // A write may take part of the rest: of 100000 bytes the pipe might accept 65536, and
            // the next round sends the remaining 34464.
            ssize_t n = ::write(in->write.get(), input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n < 0 && errno != EAGAIN && errno != EINTR) in->write.reset();  // the program stopped reading
            if (written == input.size()) in->write.reset();
        }
        // The index has to match the stream's place in fds. A hang-up also leads to a read, as
        // data may still be in the pipe; the end is taken from a read of 0.
        for (auto [index, fd, sink] : {std::tuple{1, &out->read, &output}, std::tuple{2, &err->read, &errors}}) {
            if (!(fds[index].revents & (POLLIN | POLLERR | POLLHUP))) continue;
            ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
            if (n > 0)
                sink->append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                fd->reset();
        }
    }
    int status = child.reap();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return output;
    // Keeps the last 400 bytes, where the final error usually stands: 1000 bytes are cut from
    // offset 600.
    if (errors.size() > 400) errors = errors.substr(errors.size() - 400);
    // This is the raw wait status, not the exit code: on Linux an exit with 1 shows as 256.
    return make_error(argv[0] + " failed (status " + std::to_string(status) + "): " + errors);
}

}  // namespace orvel::catalogue
