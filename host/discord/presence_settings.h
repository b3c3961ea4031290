// What the presence client needs to know: which Discord application it speaks for, where Discord listens,
// how long it waits, and the clock and output it uses (both replaceable, so tests can pin them).
#pragma once

#include "host/discord/ipc_transport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::discord {

struct PresenceSettings {
    std::string application_id;  // 19 decimal digits
    // Discord's IPC sockets, tried in order; the first is the name shown in dial time-out texts.
    std::vector<std::string> endpoints;
    // Artwork: a relative address of the catalogue's image relay becomes absolute against this base
    // (when it is public https); otherwise, and for addresses Discord cannot fetch, the activity shows
    // the Discord application's own image `image_key`.
    std::string artwork_base;
    std::string image_key = "orvel";
    std::chrono::milliseconds dial_budget{2000};
    // A reply must arrive within this time and announce at most max_reply_bytes, so that a Discord
    // client that stops answering can neither hang an update nor the clear at shutdown.
    std::chrono::milliseconds reply_timeout{5000};
    std::uint32_t max_reply_bytes = 64 * 1024;
    std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
    std::int64_t process_id = current_process_id();
    std::ostream* update_log = &std::cout;  // gets the "length=... elapsed=..." line of every update
    std::ostream* error_log = &std::cerr;   // gets one line for each command Discord refuses
    // Runs between an update's connect step and its publish step; lets tests slip a clear in there.
    std::function<void()> before_publish;
};

// The built-in application id unless ORVEL_DISCORD_APP_ID overrides it; the endpoints from the environment.
PresenceSettings presence_settings_from_environment();

bool is_discord_application_id(std::string_view text);

}  // namespace orvel::discord
