// Linux: Discord listens on a Unix stream socket in the user's runtime directory.
#include "host/discord/ipc_transport.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvel::discord {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string system_error_text(int error) { return std::system_category().message(error); }

// Milliseconds left until `deadline`, rounded up so that a wait never ends just short of it.
int poll_timeout(steady_clock::time_point deadline) {
    auto left = std::chrono::ceil<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return 0;
    return left > 60'000 ? 60'000 : static_cast<int>(left);
}

// Waits until `fd` is ready for `events`; false when the deadline passed first.
Result<bool> wait_ready(int fd, short events, steady_clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        int timeout = poll_timeout(deadline);
        int ready = ::poll(&entry, 1, timeout);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return make_error(system_error_text(errno));
        if (ready == 0 && steady_clock::now() >= deadline) return false;
    }
}

const char* env_or_null(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The endpoint is not there yet (Discord not running) or cannot take another client right now.
bool worth_retrying(int error) { return error == ENOENT || error == ECONNREFUSED || error == EAGAIN; }

struct ConnectFailure {
    int error;
};

// One connection attempt: a connected socket, or the errno of the failure.
std::variant<IpcConnection, ConnectFailure> try_connect(const sockaddr_un& address) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return ConnectFailure{errno};
    IpcConnection connection(fd);
    // A Unix socket connects at once or fails at once (EAGAIN when the listener's backlog is full).
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return ConnectFailure{errno};
    return connection;
}

}  // namespace

IpcConnection::IpcConnection(IpcConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

IpcConnection& IpcConnection::operator=(IpcConnection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

IpcConnection::~IpcConnection() { close(); }

void IpcConnection::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

Result<void> IpcConnection::write(std::string_view bytes, steady_clock::time_point deadline) {
    // The frame goes to the system in one call; only a full socket buffer makes us continue with the rest.
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return make_error(system_error_text(errno));
        auto ready = wait_ready(fd_, POLLOUT, deadline);
        if (!ready) return ready.error();
        if (!*ready) return make_error("timed out sending to Discord");
    }
    return {};
}

Result<std::string> IpcConnection::read_exact(std::size_t count, steady_clock::time_point deadline) {
    std::string data(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = ::recv(fd_, data.data() + filled, count - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) {
            if (filled == 0) return make_error("connection closed by Discord");
            return make_error("connection closed by Discord after " + std::to_string(filled) + " of " +
                              std::to_string(count) + " bytes");
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return make_error(system_error_text(errno));
        auto ready = wait_ready(fd_, POLLIN, deadline);
        if (!ready) return ready.error();
        if (!*ready) return make_error("timed out waiting for Discord's reply");
    }
    return data;
}

std::vector<std::string> discord_endpoints_from_environment(const std::string& last_folder) {
    std::vector<std::string> folders;
    if (const char* runtime = env_or_null("XDG_RUNTIME_DIR")) {
        folders.push_back(runtime);
        folders.push_back(std::string(runtime) + "/app/com.discordapp.Discord");
        folders.push_back(std::string(runtime) + "/snap.discord");
    }
    if (const char* tmp = env_or_null("TMPDIR")) folders.push_back(tmp);
    folders.push_back(last_folder);
    std::vector<std::string> endpoints;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // The same folder named twice ($TMPDIR=/tmp) is tried once, in its first place.
        if (std::find(folders.begin(), folders.begin() + static_cast<std::ptrdiff_t>(i), folders[i]) !=
            folders.begin() + static_cast<std::ptrdiff_t>(i))
            continue;
        for (int index = 0; index <= 9; ++index)
            endpoints.push_back(folders[i] + "/discord-ipc-" + std::to_string(index));
    }
    return endpoints;
}

Result<IpcConnection> dial_discord(const std::vector<std::string>& endpoints, milliseconds budget) {
    if (endpoints.empty()) return make_error("no place to look for Discord");
    const auto deadline = steady_clock::now() + budget;
    for (;;) {
        // One round tries every place; the first that accepts wins. Errors that waiting cannot cure
        // (a path that is not a folder, too long, no access) end the dial only when every place has one.
        std::optional<std::string> first_lasting_error;
        bool worth_waiting = false;
        for (const std::string& endpoint : endpoints) {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            if (endpoint.size() >= sizeof address.sun_path) {
                if (!first_lasting_error) {
                    first_lasting_error = "socket path '" + endpoint + "' is longer than " +
                                          std::to_string(sizeof address.sun_path - 1) + " bytes";
                }
                continue;
            }
            std::memcpy(address.sun_path, endpoint.c_str(), endpoint.size() + 1);
            auto attempt = try_connect(address);
            if (auto* connection = std::get_if<IpcConnection>(&attempt)) return std::move(*connection);
            int error = std::get<ConnectFailure>(attempt).error;
            if (worth_retrying(error)) {
                worth_waiting = true;
            } else if (!first_lasting_error) {
                first_lasting_error = system_error_text(error);
            }
        }
        if (!worth_waiting) return make_error(*first_lasting_error);

        auto pause =
            std::min<steady_clock::duration>(milliseconds(100), deadline - steady_clock::now() - milliseconds(1));
        if (pause <= steady_clock::duration::zero()) {
            return make_error("Timed out waiting for pipe '" + endpoints.front() + "' to come available");
        }
        std::this_thread::sleep_for(pause);
    }
}

std::int64_t current_process_id() { return static_cast<std::int64_t>(::getpid()); }

}  // namespace orvel::discord
