// The one host object, published to the page as "App", whose two methods show and clear a Discord
// "Listening" activity; the program's shutdown clears it.
#pragma once

#include "common/result.h"
#include "host/discord/ipc_transport.h"
#include "host/discord/payload.h"
#include "host/discord/presence_settings.h"
#include "host/shell/bound_object.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

namespace orvel::host {

class App {
public:
    explicit App(discord::PresenceSettings settings = discord::presence_settings_from_environment());
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Clears the activity and closes the connection before the program ends.
    void shutdown();

    // Publishes `activity`, connecting and handshaking first when there is no connection.
    Result<void> UpdateDiscordPresence(const discord::Activity& activity);
    // Clears the activity when connected and always ends without a connection. Never fails.
    void ClearDiscordPresence();

private:
    Result<void> connectDiscord();
    Result<discord::IpcConnection> openHandshakenConnection();
    void disconnectDiscord();  // caller holds mu_
    Result<void> writeFrame(discord::IpcConnection& connection, std::uint32_t opcode, std::string_view payload);
    Result<nlohmann::json> readFrame(discord::IpcConnection& connection);
    void logUpdate(const discord::Activity& activity);
    void logRefusal(const nlohmann::json& reply, std::string_view what);

    const discord::PresenceSettings settings_;
    std::mutex mu_;  // guards conn_, connecting_ and every frame exchange on conn_
    std::optional<discord::IpcConnection> conn_;
    // Set while one call dials and handshakes outside mu_; other updates fail at once instead of queueing
    // for up to the whole dial budget, and clears wait on connect_done_ for the attempt to end.
    bool connecting_ = false;
    std::condition_variable connect_done_;
    std::mutex log_mu_;  // keeps update lines whole when updates overlap
};

// The bound object "App" with UpdateDiscordPresence (details, state, length, elapsed, large image,
// button label, button address) and ClearDiscordPresence (). `app` must outlive the shell.
shell::BoundObject app_binding(App& app);

}  // namespace orvel::host
