/*
 * Builds the host's settings from a variable lookup, taking a build-time default only when the
 * lookup finds nothing: a variable set to empty text counts as given. The values are read in turn,
 * and the first bad one ends the load with its error, so a caller never gets half-filled settings.
 * The overload without arguments looks the variables up in the process environment.
 */
#include "host/host_settings.h"

#include <charconv>
#include <cstdlib>

namespace orvel::host {

Result<HostSettings> load_host_settings(const std::function<std::optional<std::string>(const char*)>& env) {
    HostSettings s;
    std::string url = env("ORVEL_CATALOGUE_URL").value_or(ORVEL_DEFAULT_CATALOGUE_URL);
    auto catalogue = proxy::parse_catalogue_address(url);
    if (!catalogue) return catalogue.error();
    s.catalogue = *catalogue;

    std::string port_text = env("ORVEL_PORT").value_or(ORVEL_DEFAULT_PORT);
    unsigned port = 0;
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    // from_chars stops at the first character that is no digit, so "80a" leaves end short of the
    // text's end and is refused. 65536 is refused too, before the cast below could wrap it to 0.
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
        return make_error("failed to read ORVEL_PORT \"" + port_text + "\": not a port number");
    s.port = static_cast<std::uint16_t>(port);
    // An explicit override means exactly that port; the default may move on to the next free one.
    s.port_attempts = env("ORVEL_PORT") || port == 0 ? 1 : kPortFallbackRange;
    s.log_requests = env("ORVEL_LOG_REQUESTS").value_or("") == "1";

    std::string timeout_text = env("ORVEL_ANSWER_TIMEOUT_MS").value_or(ORVEL_DEFAULT_ANSWER_TIMEOUT_MS);
    unsigned timeout = 0;
    auto [timeout_end, timeout_ec] =
        std::from_chars(timeout_text.data(), timeout_text.data() + timeout_text.size(), timeout);
    if (timeout_ec != std::errc() || timeout_end != timeout_text.data() + timeout_text.size() || timeout == 0 ||
        timeout > 3'600'000)
        return make_error("failed to read ORVEL_ANSWER_TIMEOUT_MS \"" + timeout_text +
                          "\": not a number of milliseconds from 1 to 3600000");
    s.answer_timeout = std::chrono::milliseconds(timeout);
    return s;
}

Result<HostSettings> load_host_settings() {
    return load_host_settings([](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    });
}

}  // namespace orvel::host
