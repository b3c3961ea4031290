#include "host/app.h"

#include "host/discord/artwork.h"
#include "host/discord/frame.h"

#include <exception>
#include <limits>
#include <string>
#include <utility>

namespace orvel::host {

using discord::IpcConnection;
using std::chrono::steady_clock;

App::App(discord::PresenceSettings settings) : settings_(std::move(settings)) {}

void App::shutdown() { ClearDiscordPresence(); }

Result<void> App::connectDiscord() {
    std::unique_lock lock(mu_);
    // Says only that a connection is held, not that it still works; a dead one is noticed when the
    // next frame fails.
    if (conn_) return {};
    if (connecting_) return make_error("another connection attempt is under way");
    // Checked before connecting_ is set, so this return has no flag to undo and leaves no clear
    // waiting.
    if (!discord::is_discord_application_id(settings_.application_id)) {
        return make_error("the Discord application id '" + settings_.application_id + "' is not 19 decimal digits");
    }

    // The dial and handshake run on a connection nobody else can see yet, so mu_ is free meanwhile.
    connecting_ = true;
    lock.unlock();
    Result<IpcConnection> opened = make_error("connection attempt did not finish");
    try {
        opened = openHandshakenConnection();
    } catch (const std::exception& e) {
        opened = make_error(e.what());  // connecting_ must be cleared whatever happens
    }
    lock.lock();
    // Installing the connection and ending the attempt in one locked step: a waiting clear then sees it.
    connecting_ = false;
    connect_done_.notify_all();
    if (!opened) return opened.error();
    conn_ = std::move(opened).value();
    return {};
}

// Runs without mu_, reading only the constant settings. The connection stays local until the
// handshake reply has been read, so a failure on the way never leaves a half-ready one in conn_.
Result<IpcConnection> App::openHandshakenConnection() {
    auto connection = discord::dial_discord(settings_.endpoints, settings_.dial_budget);
    if (!connection) return connection.error();
    auto handshake = discord::encode_payload(discord::handshake_payload(settings_.application_id));
    if (!handshake) return handshake.error();
    // Any well-formed reply counts: what Discord answers to the handshake is not examined.
    if (auto written = writeFrame(*connection, discord::handshake_opcode, *handshake); !written) return written.error();
    if (auto reply = readFrame(*connection); !reply) return reply.error();
    return std::move(connection).value();
}

void App::disconnectDiscord() { conn_.reset(); }

Result<void> App::writeFrame(IpcConnection& connection, std::uint32_t opcode, std::string_view payload) {
    // The length must fit in 32 bits, so 4294967295 bytes is the largest payload; a larger one is
    // refused before anything is written.
    if (payload.size() > std::numeric_limits<std::uint32_t>::max()) {
        return make_error("payload of " + std::to_string(payload.size()) + " bytes does not fit in one frame");
    }
    return connection.write(discord::encode_frame(opcode, payload), steady_clock::now() + settings_.reply_timeout);
}

Result<nlohmann::json> App::readFrame(IpcConnection& connection) {
    const auto deadline = steady_clock::now() + settings_.reply_timeout;
    auto header = connection.read_exact(discord::frame_header_size, deadline);
    if (!header) return header.error();
    const auto announced = discord::decode_frame_header(*header).length;  // the opcode is not examined
    if (announced > settings_.max_reply_bytes) {
        return make_error("reply announces " + std::to_string(announced) + " bytes, more than the " +
                          std::to_string(settings_.max_reply_bytes) + " allowed");
    }
    auto body = connection.read_exact(announced, deadline);
    if (!body) return body.error();
    // The JSON library's own text quotes the offending bytes, which may not be UTF-8 and would then break
    // the page's answer: the message is ours.
    auto reply = nlohmann::json::parse(*body, nullptr, false);
    if (reply.is_discarded()) return make_error("reply is not JSON (or not UTF-8)");
    if (!reply.is_object()) return make_error("reply is not a JSON object");
    return reply;
}

void App::logUpdate(const discord::Activity& activity) {
    if (settings_.update_log == nullptr) return;
    const std::string line = "length=" + std::to_string(activity.length_seconds) +
                             " elapsed=" + std::to_string(activity.elapsed_seconds) + "\n";
    // Uses its own mutex, so logging does not wait for a frame exchange that holds mu_.
    std::lock_guard lock(log_mu_);
    *settings_.update_log << line << std::flush;
}

void App::logRefusal(const nlohmann::json& reply, std::string_view what) {
    auto refusal = discord::reply_error(reply);
    if (!refusal || settings_.error_log == nullptr) return;
    std::string line = "Discord refused " + std::string(what) + ": " + *refusal;
    // One line per refusal, whatever the title or Discord's text holds.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    line += '\n';
    std::lock_guard lock(log_mu_);
    *settings_.error_log << line << std::flush;
}

Result<void> App::UpdateDiscordPresence(const discord::Activity& activity) {
    logUpdate(activity);
    // A clear may close the connection between the connect step and the publish step, which do not share
    // one hold of mu_; then the update connects once more rather than fail the page's call.
    for (int attempt = 1;; ++attempt) {
        if (auto connected = connectDiscord(); !connected) {
            return wrap_error("failed to connect to Discord", connected.error());
        }
        if (settings_.before_publish) settings_.before_publish();

        std::lock_guard lock(mu_);
        if (!conn_) {
            if (attempt < 2) continue;
            return make_error("failed to write frame: the connection was closed before publishing");
        }
        discord::Activity shown = activity;
        shown.large_image =
            discord::presence_artwork(activity.large_image, settings_.artwork_base, settings_.image_key);
        auto payload = discord::set_activity_payload(shown, settings_.clock(), settings_.process_id);
        if (!payload) return wrap_error("failed to marshal frame", payload.error());
        auto text = discord::encode_payload(*payload);
        if (!text) return wrap_error("failed to marshal frame", text.error());
        if (auto written = writeFrame(*conn_, discord::command_opcode, *text); !written) {
            disconnectDiscord();
            return wrap_error("failed to write frame", written.error());
        }
        // A refusal leaves the connection usable and the page cannot act on it, so it is logged, not failed.
        auto reply = readFrame(*conn_);
        if (!reply) {
            disconnectDiscord();
            return wrap_error("failed to read frame", reply.error());
        }
        logRefusal(*reply, "the activity for \"" + shown.details + "\"");
        return {};
    }
}

void App::ClearDiscordPresence() {
    std::unique_lock lock(mu_);
    connect_done_.wait(lock, [this] { return !connecting_; });
    if (!conn_) return;
    auto text = discord::encode_payload(discord::clear_activity_payload(settings_.clock(), settings_.process_id));
    if (text) {
        // Failures change nothing here: the connection is closed below either way.
        (void)writeFrame(*conn_, discord::command_opcode, *text);
        if (auto reply = readFrame(*conn_); reply) logRefusal(*reply, "clearing the activity");
    }
    disconnectDiscord();
}

namespace {

// Collects pointers first and checks them afterwards: a wrong count leaves them null, and get_if
// gives null for a wrong type, so both mistakes end in the same error.
Result<discord::Activity> activity_from_arguments(const std::vector<shell::Argument>& args) {
    const std::string* texts[5] = {};
    const std::int64_t* numbers[2] = {};
    if (args.size() == 7) {
        texts[0] = std::get_if<std::string>(&args[0]);
        texts[1] = std::get_if<std::string>(&args[1]);
        numbers[0] = std::get_if<std::int64_t>(&args[2]);
        numbers[1] = std::get_if<std::int64_t>(&args[3]);
        texts[2] = std::get_if<std::string>(&args[4]);
        texts[3] = std::get_if<std::string>(&args[5]);
        texts[4] = std::get_if<std::string>(&args[6]);
    }
    for (const auto* text : texts) {
        if (text == nullptr) return make_error("UpdateDiscordPresence takes 5 texts and 2 whole numbers");
    }
    for (const auto* number : numbers) {
        if (number == nullptr) return make_error("UpdateDiscordPresence takes 5 texts and 2 whole numbers");
    }
    // Filled by position, so this order must follow the order of the fields in Activity.
    return discord::Activity{*texts[0], *texts[1], *numbers[0], *numbers[1], *texts[2], *texts[3], *texts[4]};
}

}  // namespace

shell::BoundObject app_binding(App& app) {
    using shell::ParamType;
    // The seven parameter types below must match the positions that activity_from_arguments reads:
    // whole numbers at 2 and 3, texts elsewhere.
    constexpr auto text = ParamType::Text;
    constexpr auto whole = ParamType::WholeNumber;
    return shell::BoundObject{
        "App",
        {
            shell::BoundMethod{"UpdateDiscordPresence",
                               {text, text, whole, whole, text, text, text},
                               [&app](const std::vector<shell::Argument>& args) -> Result<void> {
                                   auto activity = activity_from_arguments(args);
                                   if (!activity) return activity.error();
                                   return app.UpdateDiscordPresence(*activity);
                               }},
            shell::BoundMethod{"ClearDiscordPresence",
                               {},
                               [&app](const std::vector<shell::Argument>&) -> Result<void> {
                                   app.ClearDiscordPresence();
                                   return {};
                               }},
        },
    };
}

}  // namespace orvel::host
