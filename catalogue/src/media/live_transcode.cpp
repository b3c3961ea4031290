/*
 * Starts ffmpeg with its standard output on a pipe and copies what arrives there to the HTTP
 * response until the encoder ends, the client leaves or the server stops. Two small owner classes
 * hold the process and the pipe ends, so a return after the start also kills and reaps the encoder
 * and closes the pipe. The order is fixed: make the pipe, spawn, close our write end, send the
 * head, then copy.
 */
#include "catalogue/src/media/live_transcode.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace orvel::catalogue {
namespace {

constexpr std::size_t kPiece = 64 * 1024;

// The encoder process: stopped and reaped on every way out.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    // The kill comes before the wait, because an encoder blocked on a full pipe would never end by
    // itself. An encoder that already ended stays unreaped until here, so its pid cannot belong to
    // another process yet.
    ~Child() {
        // Zero or a negative pid would make kill signal whole process groups.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

private:
    pid_t pid_;
};

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

}  // namespace

Result<void> send_live_transcode(const LiveTranscode& job, http::Request& req, http::ResponseWriter& out) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return make_error(std::string("failed to make a pipe: ") + std::strerror(errno));
    Fd read_end(ends[0]), write_end(ends[1]);
    char start[32];
    std::snprintf(start, sizeof start, "%.3f", job.start_seconds);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error",         "-ss", start,
                                     "-i",     job.source, "-map",         "0:a:0",     "-map_metadata", "-1"};
    argv.insert(argv.end(), job.encoder.begin(), job.encoder.end());
    argv.push_back("pipe:1");
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Both pipe ends are close-on-exec, but the copy dup2 makes is not, so descriptor 1 is the one
    // pipe end ffmpeg keeps.
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return make_error(std::string("failed to start ffmpeg: ") + std::strerror(rc));
    Child child(pid);
    // While this process still held a write end, read would never report the end of the output.
    write_end.reset();
    http::Headers headers;
    headers.set("Content-Type", job.content_type);
    headers.set("Cache-Control", "no-store");
    if (!out.send_head(200, headers, std::nullopt)) return {};
    std::string piece(kPiece, '\0');
    for (;;) {
        if (req.server_stopping && req.server_stopping->load()) {
            out.abort();
            return {};
        }
        pollfd ready{read_end.get(), POLLIN, 0};
        // The timeout brings the loop back to the stop check at least twice a second, even when
        // the encoder writes nothing.
        int polled = ::poll(&ready, 1, 500);
        if (polled < 0 && errno != EINTR) break;
        if (polled <= 0) continue;
        auto got = ::read(read_end.get(), piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        if (got == 0) {
            out.finish();
            return {};
        }
        if (!out.write(std::string_view(piece.data(), static_cast<std::size_t>(got)))) return {};
    }
    out.abort();
    return make_error(std::string("failed to read the encoder's output: ") + std::strerror(errno));
}

}  // namespace orvel::catalogue
