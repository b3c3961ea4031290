// The host's build-time settings, each overridable from the environment for development and tests.
#pragma once

#include "common/result.h"
#include "host/proxy/catalogue_address.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvel::host {

struct HostSettings {
    proxy::CatalogueAddress catalogue;
    std::uint16_t port = 0;     // 0: any free port
    int port_attempts = 1;      // further ports tried when the first is taken
    bool log_requests = false;  // ORVEL_LOG_REQUESTS=1: one line per request on standard error
    // A forwarded request that has had no byte of its answer this long after it arrived gets 504.
    std::chrono::milliseconds answer_timeout{15000};
};

// How many ports after the default are tried, so a second copy of Orvel still starts.
inline constexpr int kPortFallbackRange = 10;

// `env` looks up a variable (tests pass their own); ORVEL_CATALOGUE_URL and ORVEL_PORT override the
// built-in values, and ORVEL_ANSWER_TIMEOUT_MS the answer time limit; ORVEL_LOG_REQUESTS=1 turns on the
// request log.
Result<HostSettings> load_host_settings(const std::function<std::optional<std::string>(const char*)>& env);
Result<HostSettings> load_host_settings();

}  // namespace orvel::host
