/*
 * Builds the JSON for Discord's handshake and activity commands, turns payloads into text and
 * reads refusals out of replies. Setting and clearing an activity share one command envelope and
 * differ in the activity value. The current time and process id come in as arguments, so equal
 * inputs give equal payloads. Numbers out of range and text that cannot be encoded come back as
 * error results.
 */
#include "host/discord/payload.h"

#include "host/discord/text_limits.h"

#include <exception>

namespace orvel::discord {
namespace {

using nlohmann::json;

// floor rounds towards the earlier second even before 1970, where a plain cast would round towards
// zero.
std::int64_t whole_unix_seconds(std::chrono::system_clock::time_point now) {
    return std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
}

json command(std::chrono::system_clock::time_point now, std::int64_t process_id, json activity) {
    return json{
        {"cmd", "SET_ACTIVITY"},
        {"nonce", nonce_at(now)},
        {"args", json{{"pid", process_id}, {"activity", std::move(activity)}}},
    };
}

}  // namespace

json handshake_payload(std::string_view application_id) {
    return json{{"client_id", std::string(application_id)}, {"v", protocol_version}};
}

Result<json> set_activity_payload(const Activity& activity, std::chrono::system_clock::time_point now,
                                  std::int64_t process_id) {
    // The elapsed time is whole seconds, so dropping the clock's fraction first gives the same whole second.
    std::int64_t start = 0;
    std::int64_t end = 0;
    // The builtins report overflow instead of letting signed arithmetic run into undefined
    // behaviour, and end is computed only once start is valid. At 1000.7 s with 30 s elapsed and a
    // length of 200 s, start is 970 and end is 1170.
    if (__builtin_sub_overflow(whole_unix_seconds(now), activity.elapsed_seconds, &start) ||
        __builtin_add_overflow(start, activity.length_seconds, &end)) {
        return make_error("track length " + std::to_string(activity.length_seconds) + " s and elapsed time " +
                          std::to_string(activity.elapsed_seconds) + " s are out of range");
    }

    // Without an image this stays an empty object, so "assets" is still present but has no
    // "large_image" key.
    json assets = json::object();
    if (!activity.large_image.empty()) assets["large_image"] = activity.large_image;

    json body{
        {"type", listening_activity_type},
        {"details", fit_text(activity.details, activity_text_min, activity_text_max)},
        {"state", fit_text(activity.state, activity_text_min, activity_text_max)},
        {"instance", true},
        {"timestamps", json{{"start", start}, {"end", end}}},
        {"assets", std::move(assets)},
    };
    if (!activity.button_label.empty() && !activity.button_url.empty()) {
        body["buttons"] = json::array(
            {json{{"label", fit_text(activity.button_label, 1, button_label_max)}, {"url", activity.button_url}}});
    }
    return command(now, process_id, std::move(body));
}

json clear_activity_payload(std::chrono::system_clock::time_point now, std::int64_t process_id) {
    // nullptr becomes a JSON null, so the "activity" key is still sent, with no activity in it.
    return command(now, process_id, nullptr);
}

Result<std::string> encode_payload(const json& payload) {
    // nlohmann::json keeps objects in a std::map<std::string, ...>, whose ordering compares bytes as
    // unsigned values, so dump() already writes keys in ascending byte order.
    try {
        // dump() throws on invalid UTF-8 under its default strict handling; the catch turns that
        // into an error result.
        return payload.dump();
    } catch (const std::exception& e) {
        return make_error(e.what());
    }
}

std::optional<std::string> reply_error(const json& reply) {
    // value() throws on anything but an object, hence the is_object() guards; a reply that is an
    // array or null ends up as no error.
    const bool error_event = reply.is_object() && reply.value("evt", json()) == "ERROR";
    const json data = reply.is_object() ? reply.value("data", json()) : json();
    const bool has_code = data.is_object() && data.contains("code");
    const bool has_message = data.is_object() && data.contains("message");
    if (!error_event && !has_code && !has_message) return std::nullopt;

    // A numeric code 4000 with the message "Bad" gives "code 4000: Bad"; an error without a code
    // gives "code ?".
    std::string text = "code " + (has_code ? data["code"].dump() : std::string("?"));
    if (has_message) {
        const json& message = data["message"];
        // A string is taken out with get, because dump() would add quotes and escapes.
        text += ": " + (message.is_string() ? message.get<std::string>() : message.dump());
    }
    return fit_text(text, 0, 300);
}

std::string nonce_at(std::chrono::system_clock::time_point now) {
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count());
}

}  // namespace orvel::discord
