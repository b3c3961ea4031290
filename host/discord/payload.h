// The JSON payloads the host sends to Discord: the handshake, a "Listening" activity and its clearing.
#pragma once

#include "common/result.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::discord {

inline constexpr int protocol_version = 1;
inline constexpr int listening_activity_type = 2;

struct Activity {
    std::string details;  // the song title
    std::string state;    // the artist
    std::int64_t length_seconds = 0;
    std::int64_t elapsed_seconds = 0;
    std::string large_image;  // empty: no artwork
    std::string button_label;
    std::string button_url;  // the button is shown only with both label and address
};

nlohmann::json handshake_payload(std::string_view application_id);

// start = now - elapsed and end = start + length, in whole Unix seconds. Fails when those do not fit.
// The texts are cut or padded to the lengths Discord accepts.
Result<nlohmann::json> set_activity_payload(const Activity& activity, std::chrono::system_clock::time_point now,
                                            std::int64_t process_id);

nlohmann::json clear_activity_payload(std::chrono::system_clock::time_point now, std::int64_t process_id);

// Compact text with every object's keys in ascending byte order. Fails on text that is not UTF-8.
Result<std::string> encode_payload(const nlohmann::json& payload);

// Discord's refusal of a command, from its reply (an "ERROR" event, or data with an error code or message):
// "code N: message", cut short. Nothing for a reply that is not an error.
std::optional<std::string> reply_error(const nlohmann::json& reply);

// The nonce of a command: `now` in nanoseconds since the Unix epoch, in decimal.
std::string nonce_at(std::chrono::system_clock::time_point now);

}  // namespace orvel::discord
