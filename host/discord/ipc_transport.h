// The platform seam of the presence client: finding and opening Discord's local IPC endpoint and moving
// bytes over it. Everything above this file is portable.
#pragma once

#include "common/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::discord {

// One open stream to Discord; closed when destroyed.
class IpcConnection {
public:
    IpcConnection() = default;
    explicit IpcConnection(int fd) : fd_(fd) {}
    IpcConnection(IpcConnection&& other) noexcept;
    IpcConnection& operator=(IpcConnection&& other) noexcept;
    IpcConnection(const IpcConnection&) = delete;
    IpcConnection& operator=(const IpcConnection&) = delete;
    ~IpcConnection();

    // Hands the whole buffer to the system in one write; gives up once `deadline` passes.
    Result<void> write(std::string_view bytes, std::chrono::steady_clock::time_point deadline);

    // Reads exactly `count` bytes, or fails on end of stream, a system error or `deadline`.
    Result<std::string> read_exact(std::size_t count, std::chrono::steady_clock::time_point deadline);

private:
    void close();

    int fd_ = -1;
};

// Where Discord clients listen, in the order they are tried: $XDG_RUNTIME_DIR, its
// app/com.discordapp.Discord (Flatpak) and snap.discord (Snap) folders, $TMPDIR, then `last_folder`
// (/tmp); in each, discord-ipc-0 to discord-ipc-9. Unset or empty variables are skipped.
std::vector<std::string> discord_endpoints_from_environment(const std::string& last_folder = "/tmp");

// Connects to the first of `endpoints` that accepts, trying them all again every 100 ms while Discord
// is not there yet or busy, for at most `budget` in all. The time-out text names the first endpoint.
Result<IpcConnection> dial_discord(const std::vector<std::string>& endpoints, std::chrono::milliseconds budget);

std::int64_t current_process_id();

}  // namespace orvel::discord
