// MPRIS: the player as org.mpris.MediaPlayer2.orvel on the session bus, with the root and Player
// interfaces; metadata and state come from the page's media session.
#include "host/media/media_controls.h"
#include "host/media/media_session.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

namespace orvel::media {
namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

constexpr const char* kIntrospection = R"XML(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/><method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/><property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/><property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/><property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/><method name="Previous"/><method name="Pause"/><method name="PlayPause"/>
    <method name="Stop"/><method name="Play"/>
    <method name="Seek"><arg direction="in" type="x" name="Offset"/></method>
    <method name="SetPosition"><arg direction="in" type="o" name="TrackId"/><arg direction="in" type="x" name="Position"/></method>
    <method name="OpenUri"><arg direction="in" type="s" name="Uri"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/><property name="Rate" type="d" access="readwrite"/>
    <property name="Metadata" type="a{sv}" access="read"/><property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/><property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/><property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/><property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/><property name="CanControl" type="b" access="read"/>
  </interface>
</node>)XML";

std::int64_t microseconds(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1e6)); }

class Mpris final : public MediaControls {
public:
    Mpris(std::string identity, std::string desktop_entry, MediaControlHandlers handlers)
        : identity_(std::move(identity)), desktop_entry_(std::move(desktop_entry)), handlers_(std::move(handlers)) {}

    ~Mpris() override {
        if (owner_id_) g_bus_unown_name(owner_id_);
        if (connection_) {
            for (guint id : registrations_) g_dbus_connection_unregister_object(connection_, id);
            g_object_unref(connection_);
        }
        if (node_) g_dbus_node_info_unref(node_);
    }

    Result<void> start() {
        GError* error = nullptr;
        connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!connection_) return take_error("failed to reach the session bus", error);
        node_ = g_dbus_node_info_new_for_xml(kIntrospection, &error);
        if (!node_) return take_error("failed to describe the media player", error);
        static const GDBusInterfaceVTable vtable{
            &Mpris::on_method, &Mpris::on_get_property, &Mpris::on_set_property, {}};
        for (GDBusInterfaceInfo** info = node_->interfaces; *info; ++info) {
            guint id =
                g_dbus_connection_register_object(connection_, kObjectPath, *info, &vtable, this, nullptr, &error);
            if (!id) return take_error("failed to publish the media player", error);
            registrations_.push_back(id);
        }
        owner_id_ = g_bus_own_name_on_connection(connection_, "org.mpris.MediaPlayer2.orvel",
                                                 G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
        return {};
    }

    void page_message(std::string_view message) override {
        static constexpr const char* kAbilities[] = {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"};
        unsigned track_before = state_.track_number();
        PlaybackState state_before = state_.state();
        double position_before = state_.position();
        double duration_before = state_.duration();
        std::vector<bool> abilities_before;
        for (const char* name : kAbilities) abilities_before.push_back(ability(name));
        if (!state_.apply(message)) return;

        // Only what changed is announced: positions arrive several times a second.
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
        bool any = false;
        if (state_.track_number() != track_before || state_.duration() != duration_before) {
            g_variant_builder_add(&changed, "{sv}", "Metadata", metadata());
            any = true;
        }
        if (state_.state() != state_before) {
            g_variant_builder_add(&changed, "{sv}", "PlaybackStatus", status());
            any = true;
        }
        for (std::size_t i = 0; i < std::size(kAbilities); ++i) {
            if (ability(kAbilities[i]) == abilities_before[i]) continue;
            g_variant_builder_add(&changed, "{sv}", kAbilities[i], player_property(kAbilities[i]));
            any = true;
        }
        if (any) {
            emit_changed(g_variant_builder_end(&changed));
        } else {
            g_variant_builder_clear(&changed);
        }
        // A jump the running clock does not explain (a seek) is announced, as the protocol asks.
        if (std::fabs(state_.position() - position_before) > 1.5 && state_.track_number() == track_before)
            g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                          g_variant_new("(x)", microseconds(state_.position())), nullptr);
    }

private:
    static Result<void> take_error(const std::string& step, GError* error) {
        std::string cause = error ? error->message : "unknown error";
        g_clear_error(&error);
        return make_error(step + ": " + cause);
    }

    std::string track_path() const {
        if (!state_.has_metadata()) return kNoTrack;
        return "/org/orvel/track/" + std::to_string(state_.track_number());
    }

    GVariant* metadata() const {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(track_path().c_str()));
        if (state_.has_metadata()) {
            const NowPlaying& now = state_.now_playing();
            g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(now.title.c_str()));
            const char* artists[] = {now.artist.c_str(), nullptr};
            g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, now.artist.empty() ? 0 : 1));
            g_variant_builder_add(&b, "{sv}", "xesam:album", g_variant_new_string(now.album.c_str()));
            if (!now.art_url.empty())
                g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(now.art_url.c_str()));
            if (state_.duration() > 0)
                g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(microseconds(state_.duration())));
        }
        return g_variant_builder_end(&b);
    }

    GVariant* status() const {
        switch (state_.state()) {
            case PlaybackState::Playing:
                return g_variant_new_string("Playing");
            case PlaybackState::Paused:
                return g_variant_new_string("Paused");
            default:
                return g_variant_new_string("Stopped");
        }
    }

    bool ability(std::string_view name) const {
        GVariant* value = player_property(name);
        bool on = g_variant_get_boolean(value);
        g_variant_unref(g_variant_ref_sink(value));
        return on;
    }

    GVariant* player_property(std::string_view name) const {
        if (name == "PlaybackStatus") return status();
        if (name == "Metadata") return metadata();
        if (name == "Position") return g_variant_new_int64(microseconds(state_.position()));
        if (name == "Rate") return g_variant_new_double(state_.rate());
        if (name == "MinimumRate" || name == "MaximumRate" || name == "Volume") return g_variant_new_double(1.0);
        if (name == "CanGoNext") return g_variant_new_boolean(state_.handles("nexttrack"));
        if (name == "CanGoPrevious") return g_variant_new_boolean(state_.handles("previoustrack"));
        if (name == "CanPlay") return g_variant_new_boolean(state_.handles("play"));
        if (name == "CanPause") return g_variant_new_boolean(state_.handles("pause"));
        if (name == "CanSeek") return g_variant_new_boolean(state_.handles("seekto") && state_.duration() > 0);
        if (name == "CanControl") return g_variant_new_boolean(TRUE);
        return nullptr;
    }

    GVariant* root_property(std::string_view name) const {
        if (name == "CanQuit" || name == "CanRaise") return g_variant_new_boolean(TRUE);
        if (name == "HasTrackList") return g_variant_new_boolean(FALSE);
        if (name == "Identity") return g_variant_new_string(identity_.c_str());
        if (name == "DesktopEntry") return g_variant_new_string(desktop_entry_.c_str());
        if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
        return nullptr;
    }

    void emit_changed(GVariant* changed) {
        g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(s@a{sv}as)", kPlayerInterface, changed, nullptr), nullptr);
    }

    void perform(const char* action, double seconds = 0) {
        if (handlers_.perform) handlers_.perform(action, seconds);
    }

    void call(const std::string& method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        if (method == "Raise") {
            if (handlers_.raise) handlers_.raise();
        } else if (method == "Quit") {
            if (handlers_.quit) handlers_.quit();
        } else if (method == "Next") {
            perform("nexttrack");
        } else if (method == "Previous") {
            perform("previoustrack");
        } else if (method == "Play") {
            perform("play");
        } else if (method == "Pause") {
            perform("pause");
        } else if (method == "Stop") {
            perform(state_.handles("stop") ? "stop" : "pause");
        } else if (method == "PlayPause") {
            perform(state_.state() == PlaybackState::Playing ? "pause" : "play");
        } else if (method == "Seek") {
            std::int64_t offset = 0;
            g_variant_get(parameters, "(x)", &offset);
            perform("seekto", std::max(0.0, state_.position() + static_cast<double>(offset) / 1e6));
        } else if (method == "SetPosition") {
            const char* track = nullptr;
            std::int64_t position = 0;
            g_variant_get(parameters, "(&ox)", &track, &position);
            // A position for a track that is no longer current is ignored, as the protocol asks.
            if (track_path() == track && position >= 0 &&
                (state_.duration() <= 0 || position <= microseconds(state_.duration())))
                perform("seekto", static_cast<double>(position) / 1e6);
        } else if (method == "OpenUri") {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_NOT_SUPPORTED,
                                                  "Orvel opens no addresses");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<Mpris*>(self)->call(method, parameters, invocation);
    }

    static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                     const gchar* name, GError** error, gpointer self) {
        auto* mpris = static_cast<Mpris*>(self);
        GVariant* value =
            std::string_view(interface) == kRootInterface ? mpris->root_property(name) : mpris->player_property(name);
        if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return value;
    }

    // Rate and Volume are writable by the protocol's rules; the player keeps its own.
    static gboolean on_set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                    GError**, gpointer) {
        return TRUE;
    }

    std::string identity_;
    std::string desktop_entry_;
    MediaControlHandlers handlers_;
    MediaSessionState state_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    std::vector<guint> registrations_;
    guint owner_id_ = 0;
};

}  // namespace

Result<std::unique_ptr<MediaControls>> MediaControls::publish(std::string identity, std::string desktop_entry,
                                                              MediaControlHandlers handlers) {
    auto mpris = std::make_unique<Mpris>(std::move(identity), std::move(desktop_entry), std::move(handlers));
    if (auto started = mpris->start(); !started)
        return wrap_error("failed to publish the media controls", started.error());
    return std::unique_ptr<MediaControls>(std::move(mpris));
}

}  // namespace orvel::media
