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

// The interfaces as GDBus registers them. A property listed here needs a branch in root_property
// or player_property that returns the type written here, such as an int64 for x; without a branch,
// a read of it ends in an unknown property error.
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
    <property name="LoopStatus" type="s" access="readwrite"/><property name="Shuffle" type="b" access="readwrite"/>
    <property name="MinimumRate" type="d" access="read"/><property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/><property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/><property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/><property name="CanControl" type="b" access="read"/>
  </interface>
</node>)XML";

// Seconds from the page become the bus's whole microseconds, rounded rather than cut: 2.5 gives
// 2500000.
std::int64_t microseconds(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1e6)); }

// The order is shared with LoopStatus, which loop_name casts to an index, and with LOOPS in the
// page script, where the index sent by set_property is looked up. Reordering one means reordering
// all three.
constexpr const char* kLoopNames[] = {"None", "Track", "Playlist"};

const char* loop_name(LoopStatus loop) { return kLoopNames[static_cast<int>(loop)]; }

// An object path element holds letters, digits and "_" only: anything else is written as "_XX".
std::string path_element(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken unsigned so that c >> 4 stays within 0 to 15 for bytes above 127. "a-1"
    // becomes "a_2D1", and "_" itself becomes "_5F", so two different texts never give the same
    // element.
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else {
            out += '_';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// Holds the page's last reported session in state_ and serves it to the bus. Property reads are
// answered from the fields; playback calls and property writes go through handlers_ to the page,
// and state_ changes only when page_message applies what the page reports back. GDBus keeps a raw
// pointer to the object from start on, so it must stay at one address until the destructor
// unregisters it.
class Mpris final : public MediaControls {
public:
    Mpris(std::string identity, std::string desktop_entry, MediaControlHandlers handlers)
        : identity_(std::move(identity)), desktop_entry_(std::move(desktop_entry)), handlers_(std::move(handlers)) {}

    // start may have stopped at any step, so each part is released only if it was obtained. The
    // name goes first, then the objects, which have to be unregistered while the connection is
    // still held and before the fields they read are gone.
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
        // The interface list ends with a null pointer. Both interfaces get the same callbacks and
        // object path, and each id is stored at once so that a failure on the second still lets
        // the destructor unregister the first.
        for (GDBusInterfaceInfo** info = node_->interfaces; *info; ++info) {
            guint id =
                g_dbus_connection_register_object(connection_, kObjectPath, *info, &vtable, this, nullptr, &error);
            if (!id) return take_error("failed to publish the media player", error);
            registrations_.push_back(id);
        }
        // The name is asked for after the objects are registered, so a client that sees it appear
        // finds the player in place.
        owner_id_ = g_bus_own_name_on_connection(connection_, "org.mpris.MediaPlayer2.orvel",
                                                 G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr, nullptr, nullptr);
        return {};
    }

    // Compares the state before and after the message. The snapshot has to be taken before apply,
    // which overwrites state_; the abilities are kept as results rather than inputs, since CanSeek
    // depends on both the actions and the duration.
    void page_message(std::string_view message) override {
        static constexpr const char* kAbilities[] = {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"};
        unsigned track_before = state_.track_number();
        unsigned seek_before = state_.seek_number();
        PlaybackState state_before = state_.state();
        double duration_before = state_.duration();
        PlayerSettings settings_before = state_.settings();
        std::vector<bool> abilities_before;
        for (const char* name : kAbilities) abilities_before.push_back(ability(name));
        if (!state_.apply(message)) return;

        // Only what changed is announced: positions arrive several times a second.
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE_VARDICT);
        bool any = false;
        auto announce = [&](const char* name) {
            g_variant_builder_add(&changed, "{sv}", name, player_property(name));
            any = true;
        };
        // The length is part of Metadata, so a new duration alone has to announce it. A first
        // duration of 200 from a page that handles seekto announces Metadata and, below, CanSeek.
        if (state_.track_number() != track_before || state_.duration() != duration_before) announce("Metadata");
        if (state_.state() != state_before) announce("PlaybackStatus");
        for (std::size_t i = 0; i < std::size(kAbilities); ++i)
            if (ability(kAbilities[i]) != abilities_before[i]) announce(kAbilities[i]);
        const PlayerSettings& settings = state_.settings();
        if (settings.volume != settings_before.volume) announce("Volume");
        if (settings.loop != settings_before.loop) announce("LoopStatus");
        if (settings.shuffle != settings_before.shuffle) announce("Shuffle");
        if (any) {
            emit_changed(g_variant_builder_end(&changed));
        } else {
            // A builder that is not ended has to be cleared, or what it holds leaks. A message
            // that moved only the position ends up here.
            g_variant_builder_clear(&changed);
        }
        // The page says which moves of the position were the user's seeks; a new track's start is none.
        if (state_.seek_number() != seek_before)
            g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                          g_variant_new("(x)", microseconds(state_.position())), nullptr);
    }

private:
    // Frees the error after copying its message. Only this parameter is reset to null, so a caller
    // has to return at once and not look at its own pointer again.
    static Result<void> take_error(const std::string& step, GError* error) {
        std::string cause = error ? error->message : "unknown error";
        g_clear_error(&error);
        return make_error(step + ": " + cause);
    }

    // One id per queue entry, the same however often it is paused and resumed, so that a client's
    // SetPosition for it still applies.
    std::string track_path() const {
        // An entry of "q-7" gives a path ending in "Track/q_2D7". Without an entry the track
        // number stands in, which stays the same as long as the page repeats the same metadata.
        if (!state_.has_metadata()) return kNoTrack;
        const std::string& entry = state_.now_playing().entry;
        if (!entry.empty()) return "/org/orvel/Orvel/Track/" + path_element(entry);
        return "/org/orvel/Orvel/Track/n" + std::to_string(state_.track_number());
    }

    // The result is a floating reference, which the message or container it is put into takes
    // over. Without a track it holds the track id alone.
    GVariant* metadata() const {
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(track_path().c_str()));
        if (state_.has_metadata()) {
            const NowPlaying& now = state_.now_playing();
            g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(now.title.c_str()));
            // The pointers borrow from state_, and the strings are copied into the variant below.
            // With neither names nor an artist the list stays empty and an empty array is sent;
            // the length is passed along, so no closing null is needed.
            std::vector<const char*> artists;
            for (const std::string& name : now.artists) artists.push_back(name.c_str());
            if (artists.empty() && !now.artist.empty()) artists.push_back(now.artist.c_str());
            g_variant_builder_add(&b, "{sv}", "xesam:artist",
                                  g_variant_new_strv(artists.data(), static_cast<gssize>(artists.size())));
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

    // Only for the boolean properties of player_property: another name gives null or a value of
    // the wrong type. Sinking the floating reference and then dropping it frees the value, which
    // no message takes over here.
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
        if (name == "MinimumRate" || name == "MaximumRate") return g_variant_new_double(1.0);
        if (name == "Volume") return g_variant_new_double(state_.settings().volume);
        if (name == "LoopStatus") return g_variant_new_string(loop_name(state_.settings().loop));
        if (name == "Shuffle") return g_variant_new_boolean(state_.settings().shuffle);
        if (name == "CanGoNext") return g_variant_new_boolean(state_.handles("nexttrack"));
        if (name == "CanGoPrevious") return g_variant_new_boolean(state_.handles("previoustrack"));
        if (name == "CanPlay") return g_variant_new_boolean(state_.handles("play"));
        if (name == "CanPause") return g_variant_new_boolean(state_.handles("pause"));
        // With no known duration, as for an endless stream, seeking is not offered even if the
        // page handles it.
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

    // Takes over the floating dictionary: @ puts it into the message as it is. The null stands for
    // an empty list of invalidated properties, since the new values are sent along.
    void emit_changed(GVariant* changed) {
        g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(s@a{sv}as)", kPlayerInterface, changed, nullptr), nullptr);
    }

    // The number is in seconds for seekto alone; set_property uses it for a volume, a loop index,
    // or 1 and 0 for shuffle. An empty handler is skipped.
    void perform(const char* action, double seconds = 0) {
        if (handlers_.perform) handlers_.perform(action, seconds);
    }

    // Each invocation has to be answered exactly once: OpenUri replies with an error and returns,
    // while the other branches meet at the empty reply at the end. That reply says the call was
    // taken, not that the page acted on it.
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
            // A page that registered no stop handler is sent pause instead.
            perform(state_.handles("stop") ? "stop" : "pause");
        } else if (method == "PlayPause") {
            perform(state_.state() == PlaybackState::Playing ? "pause" : "play");
        } else if (method == "Seek") {
            std::int64_t offset = 0;
            g_variant_get(parameters, "(x)", &offset);
            // The offset is relative, in microseconds, and may be negative: at 10 seconds,
            // -15000000 gives -5, which is held at 0.
            perform("seekto", std::max(0.0, state_.position() + static_cast<double>(offset) / 1e6));
        } else if (method == "SetPosition") {
            const char* track = nullptr;
            std::int64_t position = 0;
            // The & borrows the path from parameters instead of copying it, so track is valid only
            // as long as parameters is. In a track of 180 seconds a position of 200000000 is
            // ignored; with an unknown duration no upper limit applies.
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
        // Only two interfaces are registered, so whatever is not the root one is the Player.
        GVariant* value =
            std::string_view(interface) == kRootInterface ? mpris->root_property(name) : mpris->player_property(name);
        // GDBus expects an error to be set whenever a getter returns null.
        if (!value) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return value;
    }

    // Volume, LoopStatus and Shuffle go to the page, whose answer (its new settings) is announced as
    // it arrives. Rate stays 1: the only rate the player offers.
    bool set_property(std::string_view name, GVariant* value, GError** error) {
        if (name == "Volume") {
            perform("setvolume", std::clamp(g_variant_get_double(value), 0.0, 1.0));
        } else if (name == "LoopStatus") {
            std::string_view wanted = g_variant_get_string(value, nullptr);
            auto found = std::find(std::begin(kLoopNames), std::end(kLoopNames), wanted);
            if (found == std::end(kLoopNames)) {
                g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no loop status %s", wanted.data());
                return false;
            }
            // "Playlist" is sent as 2, which the page script turns back into the name through
            // LOOPS.
            perform("setloop", static_cast<double>(found - std::begin(kLoopNames)));
        } else if (name == "Shuffle") {
            perform("setshuffle", g_variant_get_boolean(value) ? 1 : 0);
        }
        return true;
    }

    static gboolean on_set_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                    GVariant* value, GError** error, gpointer self) {
        return static_cast<Mpris*>(self)->set_property(name, value, error);
    }

    std::string identity_;
    std::string desktop_entry_;
    MediaControlHandlers handlers_;
    // Changed only through page_message; the bus callbacks just read it.
    MediaSessionState state_;
    GDBusConnection* connection_ = nullptr;
    GDBusNodeInfo* node_ = nullptr;
    std::vector<guint> registrations_;
    // 0 until start has asked for the name, which tells the destructor there is nothing to give
    // up.
    guint owner_id_ = 0;
};

}  // namespace

Result<std::unique_ptr<MediaControls>> MediaControls::publish(std::string identity, std::string desktop_entry,
                                                              MediaControlHandlers handlers) {
    // The object is built on the heap because start hands its address to GDBus: moving the pointer
    // on return does not move the object. If start fails, mpris is destroyed on the way out and
    // its destructor releases what start had obtained.
    auto mpris = std::make_unique<Mpris>(std::move(identity), std::move(desktop_entry), std::move(handlers));
    if (auto started = mpris->start(); !started)
        return wrap_error("failed to publish the media controls", started.error());
    return std::unique_ptr<MediaControls>(std::move(mpris));
}

}  // namespace orvel::media
