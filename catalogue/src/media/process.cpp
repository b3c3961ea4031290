/*
 * Runs a program with its input from /dev/null and its outputs going to files, and polls until it
 * ends, is told to stop or exceeds its time. Both public functions go through run and differ in
 * where standard output goes: it is discarded, or kept in a temporary file that is read back and
 * deleted. As the outputs are files and not pipes, the child cannot block on a full pipe while
 * this thread sleeps. Runs at the same time need different log paths, because the log and the
 * ".out" file named after it are truncated at the start.
 */
#include "catalogue/src/media/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace orvel::catalogue {
namespace {

// Gives at most the last 600 bytes. A log that cannot be opened gives an empty string, so the
// caller can still build its error.
std::string log_tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto all = text.str();
    return all.size() > 600 ? all.substr(all.size() - 600) : all;
}

// Ties the action list to a scope, so every return from run destroys it once; a copy would destroy
// it twice.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

}  // namespace

namespace {

// argv must hold at least the program's name, which is used both for the start and in the error
// texts.
Result<void> run(const std::vector<std::string>& argv, const std::string& output_path, const std::string& log_path,
                 const RunLimits& limits) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(actions.get(), 2, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order they were added, so relative output and log paths are opened
    // from this process's folder before the child changes to its own.
    if (!limits.folder.empty()) posix_spawn_file_actions_addchdir_np(actions.get(), limits.folder.c_str());
    // The child starts with no signal blocked, whatever this thread blocks (the server and the import
    // wait for their stop signals in a thread of their own), so Ctrl+C still stops it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], actions.get(), &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns the error number itself, so rc is used here and not errno.
    if (rc != 0) return make_error("failed to start " + argv[0] + ": " + std::strerror(rc));
    using Clock = std::chrono::steady_clock;
    auto started = Clock::now();
    std::string killed_because;
    int status = 0;
    for (;;) {
        // Only looks while the program may run on. After a kill it blocks, so the child is reaped
        // before the function returns.
        auto done = waitpid(pid, &status, killed_because.empty() ? WNOHANG : 0);
        if (done == pid) break;
        if (done < 0 && errno != EINTR)
            return make_error("failed to wait for " + argv[0] + ": " + std::strerror(errno));
        // After a kill only an interrupted wait gets here; it waits again without a second signal.
        if (!killed_because.empty()) continue;
        if (limits.stop && limits.stop->load()) {
            killed_because = "stopped";
        } else if (limits.time_limit.count() > 0 && Clock::now() - started > limits.time_limit) {
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", limits.time_limit.count() / 1000.0);
            killed_because = std::string("took longer than ") + seconds + " s and was stopped";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // Killed outright: a program asked to stop may first finish writing what it holds.
        ::kill(pid, SIGKILL);
    }
    // Comes before the status check, so a run that was given up counts as failed even if the
    // program ended well just before the signal.
    if (!killed_because.empty()) return make_error(argv[0] + " " + killed_because);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    // The number is the raw wait status, not the exit code: on Linux an exit code of 1 shows as
    // 256.
    return make_error(argv[0] + " failed (status " + std::to_string(status) + "): " + log_tail(log_path));
}

}  // namespace

Result<void> run_program(const std::vector<std::string>& argv, const std::string& log_path, const RunLimits& limits) {
    return run(argv, "/dev/null", log_path, limits);
}

Result<std::string> program_output(const std::vector<std::string>& argv, const std::string& log_path,
                                   const RunLimits& limits) {
    auto output_path = log_path + ".out";
    auto ran = run(argv, output_path, log_path, limits);
    std::ifstream in(output_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    // Removed before the result is checked, so a failed run leaves no output file either.
    std::remove(output_path.c_str());
    if (!ran) return ran.error();
    return text.str();
}

}  // namespace orvel::catalogue
