// The platform seam of the presence client: finding and opening Discord's local IPC endpoint and moving
// bytes over it. Everything above this file is portable.
#pragma once

#include "common/result.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// Where Discord listens: ${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}}/discord-ipc-0.
std::string discord_endpoint_from_environment();

// Connects to `endpoint`, trying again every 100 ms while Discord is not there yet or busy, for at most
// `budget` in all.
Result<IpcConnection> dial_discord(const std::string& endpoint, std::chrono::milliseconds budget);

std::int64_t current_process_id();

}  // namespace orvel::discord
