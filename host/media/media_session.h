// What the page's media session says is playing, kept for the desktop's media controls, and the
// script that gives the page its media session in the desktop window.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::media {

enum class PlaybackState { None, Paused, Playing };

enum class LoopStatus { None, Track, Playlist };

struct NowPlaying {
    std::string title;
    std::string artist;
    std::string album;
    std::string art_url;               // absolute
    std::vector<std::string> artists;  // one name each; empty when the page gave only `artist`
    std::string entry;                 // the page's name for the queue entry, the same at every resume

    bool operator==(const NowPlaying&) const = default;
};

// What the page's player settings are, as far as the desktop's controls show them.
struct PlayerSettings {
    double volume = 1;  // 0 to 1
    LoopStatus loop = LoopStatus::None;
    bool shuffle = false;
};

// The page's media session as last reported: metadata, state, position and the actions it handles.
class MediaSessionState {
public:
    using Clock = std::chrono::steady_clock;

    // Applies one message of the page script (JSON text). Returns false, changing nothing, for a
    // message that is not one of the script's.
    bool apply(std::string_view message, Clock::time_point now = Clock::now());

    const NowPlaying& now_playing() const { return now_playing_; }
    bool has_metadata() const { return has_metadata_; }
    PlaybackState state() const { return state_; }
    double duration() const { return duration_; }
    double rate() const { return rate_; }
    // The position in seconds at `now`, running on from the last report while playing.
    double position(Clock::time_point now = Clock::now()) const;
    bool handles(std::string_view action) const;
    // Grows with every change of track (metadata that differs from the last), so controls can tell a
    // new track from the same one published again.
    unsigned track_number() const { return track_number_; }
    // Whether the page reported its player settings (volume, loop, shuffle) at all.
    bool has_settings() const { return has_settings_; }
    const PlayerSettings& settings() const { return settings_; }
    // Grows with every seek the user made; the position is where it landed.
    unsigned seek_number() const { return seek_number_; }

private:
    NowPlaying now_playing_;
    bool has_metadata_ = false;
    PlaybackState state_ = PlaybackState::None;
    double duration_ = 0, position_ = 0, rate_ = 1;
    Clock::time_point reported_at_{};
    std::vector<std::string> actions_;
    unsigned track_number_ = 0;
    bool has_settings_ = false;
    PlayerSettings settings_;
    unsigned seek_number_ = 0;
};

// Script for the page's own world, run before the page's scripts: it provides navigator.mediaSession
// and MediaMetadata, reports every change to the message handler `handler_name`, and defines
// `__orvelMediaAction(action, value)`, which runs the page's handler for an action. The desktop's
// controls know more than a media session tells (volume, loop, shuffle, seeks), so the script also
// gives the page `__orvelPlayerControls`: `report({volume, loop, shuffle})`, `seeked(position)` and
// `setHandler(name, handler)` for "setvolume", "setloop" and "setshuffle".
std::string media_session_script(std::string_view handler_name);

}  // namespace orvel::media
