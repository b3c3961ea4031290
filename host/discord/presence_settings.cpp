/*
 * Gathers the presence client's settings from environment variables, with build-time defaults for
 * the application id and the catalogue address. Fields not assigned here keep the defaults of
 * PresenceSettings.
 */
#include "host/discord/presence_settings.h"

#include <algorithm>
#include <cstdlib>

#ifndef ORVEL_DEFAULT_CATALOGUE_URL
#error "ORVEL_DEFAULT_CATALOGUE_URL must be defined by the build"
#endif
#ifndef ORVEL_DISCORD_APP_ID
#error "ORVEL_DISCORD_APP_ID must be defined by the build"
#endif

namespace orvel::discord {

PresenceSettings presence_settings_from_environment() {
    PresenceSettings settings;
    const char* override_id = std::getenv("ORVEL_DISCORD_APP_ID");
    // The quoted name above is the environment variable, the bare one here the build's macro. An
    // empty variable counts as unset.
    settings.application_id = override_id != nullptr && *override_id != '\0' ? override_id : ORVEL_DISCORD_APP_ID;
    settings.endpoints = discord_endpoints_from_environment();
    // The same catalogue address the proxy forwards to; relative artwork lives there.
    const char* catalogue = std::getenv("ORVEL_CATALOGUE_URL");
    // Unlike the id, a variable that is set but empty replaces the default here.
    settings.artwork_base = catalogue != nullptr ? catalogue : ORVEL_DEFAULT_CATALOGUE_URL;
    return settings;
}

bool is_discord_application_id(std::string_view text) {
    return text.size() == 19 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace orvel::discord
