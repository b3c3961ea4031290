/*
 * Turns the page's media session into state the host can query. The script from
 * media_session_script runs in the page and posts each change as JSON text with a kind; apply
 * checks that text and updates the fields for its kind. A position is stored with the time it was
 * reported, and while playing the present one is worked out from the two. In the other direction,
 * the script's __orvelMediaAction runs the handler the page registered for an action.
 */
#include "host/media/media_session.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace orvel::media {
namespace {

// A missing key and a value that is not a string both give empty text, so a caller cannot tell
// them apart: a title sent as 5 reads as no title.
std::string text_field(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The fallback also replaces an infinite or NaN value, so the clamps in apply work on finite
// numbers alone.
double number_field(const nlohmann::json& object, const char* key, double fallback) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return fallback;
    double value = found->get<double>();
    return std::isfinite(value) ? value : fallback;
}

std::vector<std::string> text_list(const nlohmann::json& object, const char* key) {
    std::vector<std::string> list;
    auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return list;
    for (const auto& item : *found)
        if (item.is_string() && !item.get<std::string>().empty()) list.push_back(item.get<std::string>());
    return list;
}

}  // namespace

bool MediaSessionState::apply(std::string_view message, Clock::time_point now) {
    // With exceptions turned off, text that does not parse gives a discarded value, which is not
    // an object, so the next check refuses it along with arrays and bare numbers.
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (!parsed.is_object()) return false;
    std::string kind = text_field(parsed, "kind");
    if (kind == "metadata") {
        auto metadata = parsed.find("metadata");
        NowPlaying next;
        bool has_next = metadata != parsed.end() && metadata->is_object();
        if (has_next) {
            // The values are matched to NowPlaying's fields by position, so their order has to
            // follow the struct: artwork lands in art_url.
            next = {text_field(*metadata, "title"),   text_field(*metadata, "artist"), text_field(*metadata, "album"),
                    text_field(*metadata, "artwork"), text_list(*metadata, "artists"), text_field(*metadata, "entry")};
        }
        // The page publishes the same track again at every resume: that is no new track.
        if (has_next == has_metadata_ && next == now_playing_) return true;
        // Metadata of null gets here too when a track was known: the fields become empty and the
        // number still grows, since losing the track is a change as well. has_metadata_ keeps that
        // apart from a track whose fields are all empty.
        now_playing_ = std::move(next);
        has_metadata_ = has_next;
        ++track_number_;
        return true;
    }
    if (kind == "settings") {
        // Loop and shuffle are checked before any field is written, so a refused message leaves
        // the old settings whole. A missing volume keeps the last one, and 1.3 becomes 1.0.
        auto loop = text_field(parsed, "loop");
        auto shuffle = parsed.find("shuffle");
        if ((loop != "None" && loop != "Track" && loop != "Playlist") || shuffle == parsed.end() ||
            !shuffle->is_boolean())
            return false;
        settings_.volume = std::clamp(number_field(parsed, "volume", settings_.volume), 0.0, 1.0);
        settings_.loop = loop == "Track"      ? LoopStatus::Track
                         : loop == "Playlist" ? LoopStatus::Playlist
                                              : LoopStatus::None;
        settings_.shuffle = shuffle->get<bool>();
        has_settings_ = true;
        return true;
    }
    if (kind == "seeked") {
        auto found = parsed.find("position");
        // Checked here because number_field would turn a missing position into 0 and report a seek
        // to the start.
        if (found == parsed.end() || !found->is_number()) return false;
        // A duration of 0 means unknown. The position is then held to at most 1e12 seconds, which
        // as microseconds is 1e18 and still fits a signed 64-bit integer.
        position_ = std::clamp(number_field(parsed, "position", 0), 0.0, duration_ > 0 ? duration_ : 1e12);
        reported_at_ = now;
        ++seek_number_;
        return true;
    }
    if (kind == "state") {
        std::string value = text_field(parsed, "state");
        if (value != "none" && value != "paused" && value != "playing") return false;
        // This has to run before state_ changes, because position looks at the old state. Playing
        // from 30 and paused 5 seconds later at rate 1, it stores 35; with state_ already Paused
        // it would store 30.
        position_ = position(now);  // the running position stops or starts from here
        reported_at_ = now;
        state_ = value == "playing"  ? PlaybackState::Playing
                 : value == "paused" ? PlaybackState::Paused
                                     : PlaybackState::None;
        return true;
    }
    if (kind == "position") {
        // The duration is set first because the next line clamps the position to it; a negative
        // one becomes 0, which means unknown.
        duration_ = std::max(0.0, number_field(parsed, "duration", 0));
        position_ = std::clamp(number_field(parsed, "position", 0), 0.0, duration_ > 0 ? duration_ : 1e12);
        rate_ = number_field(parsed, "rate", 1);
        reported_at_ = now;
        return true;
    }
    if (kind == "actions") {
        auto list = parsed.find("actions");
        if (list == parsed.end() || !list->is_array()) return false;
        actions_.clear();
        for (const auto& action : *list)
            if (action.is_string()) actions_.push_back(action.get<std::string>());
        return true;
    }
    return false;
}

double MediaSessionState::position(Clock::time_point now) const {
    if (state_ != PlaybackState::Playing || reported_at_ == Clock::time_point{}) return position_;
    // From 10 seconds at rate 1.5, 4 seconds later gives 16, or 12 when the track lasts only 12.
    // Without a duration only the lower end is held.
    double running = position_ + std::chrono::duration<double>(now - reported_at_).count() * rate_;
    return duration_ > 0 ? std::clamp(running, 0.0, duration_) : std::max(0.0, running);
}

bool MediaSessionState::handles(std::string_view action) const {
    return std::find(actions_.begin(), actions_.end(), action) != actions_.end();
}

// When the page has no message channel of this name, the script returns before defining anything.
// An endless duration is posted as 0, and __orvelMediaAction looks for a setting handler before a
// session handler and returns false when neither exists.
std::string media_session_script(std::string_view handler_name) {
    std::string script = R"JS((() => {
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[HANDLER];
  if (!channel) return;
  const post = (message) => {
    try { channel.postMessage(JSON.stringify(message)); } catch (error) { /* the window is closing */ }
  };
  const ACTIONS = ['play', 'pause', 'stop', 'seekbackward', 'seekforward', 'seekto', 'previoustrack', 'nexttrack', 'skipad'];
  const text = (value) => (value === undefined || value === null ? '' : String(value));
  class MediaMetadata {
    constructor(init = {}) {
      this.title = text(init.title);
      this.artist = text(init.artist);
      this.album = text(init.album);
      this.artwork = Array.from(init.artwork || [], (image) => ({
        src: new URL(text(image.src), document.baseURI).href, sizes: text(image.sizes), type: text(image.type),
      }));
      // Beyond a media session's fields: each artist's name, and the queue entry the track is.
      this.artists = Array.from(init.artists || [], text);
      this.entry = text(init.entry);
    }
  }
  const handlers = new Map();
  let metadata = null;
  let playbackState = 'none';
  const session = {
    get metadata() { return metadata; },
    set metadata(value) {
      metadata = value instanceof MediaMetadata ? value : null;
      const art = metadata && metadata.artwork.length ? metadata.artwork[metadata.artwork.length - 1].src : '';
      post({ kind: 'metadata', metadata: metadata && { title: metadata.title, artist: metadata.artist, album: metadata.album, artwork: art, artists: metadata.artists, entry: metadata.entry } });
    },
    get playbackState() { return playbackState; },
    set playbackState(value) {
      if (value !== 'none' && value !== 'paused' && value !== 'playing') return;
      playbackState = value;
      post({ kind: 'state', state: value });
    },
    setActionHandler(action, handler) {
      if (!ACTIONS.includes(action)) throw new TypeError(`unknown media session action ${action}`);
      if (typeof handler === 'function') handlers.set(action, handler);
      else handlers.delete(action);
      post({ kind: 'actions', actions: [...handlers.keys()] });
    },
    setPositionState(state) {
      if (state === undefined || state === null) {
        post({ kind: 'position', duration: 0, position: 0, rate: 1 });
        return;
      }
      const duration = Number(state.duration);
      const position = state.position === undefined ? 0 : Number(state.position);
      const rate = state.playbackRate === undefined ? 1 : Number(state.playbackRate);
      if (!(duration >= 0) || !(position >= 0) || position > duration || !Number.isFinite(rate) || rate === 0) {
        throw new TypeError('invalid media position state');
      }
      post({ kind: 'position', duration: Number.isFinite(duration) ? duration : 0, position, rate });
    },
  };
  Object.defineProperty(Navigator.prototype, 'mediaSession', { configurable: true, get: () => session });
  Object.defineProperty(window, 'MediaMetadata', { configurable: true, writable: true, value: MediaMetadata });
  const LOOPS = ['None', 'Track', 'Playlist'];
  const settingHandlers = new Map();
  Object.defineProperty(window, '__orvelPlayerControls', {
    value: Object.freeze({
      report(settings) {
        const volume = Number(settings && settings.volume);
        if (!Number.isFinite(volume)) return;
        post({ kind: 'settings', volume, loop: text(settings.loop), shuffle: Boolean(settings.shuffle) });
      },
      seeked(position) {
        const seconds = Number(position);
        if (Number.isFinite(seconds)) post({ kind: 'seeked', position: Math.max(0, seconds) });
      },
      setHandler(name, handler) {
        if (typeof handler === 'function') settingHandlers.set(name, handler);
        else settingHandlers.delete(name);
      },
    }),
  });
  Object.defineProperty(window, '__orvelMediaAction', {
    value: (action, value) => {
      const setting = settingHandlers.get(action);
      if (setting) {
        setting(action === 'setloop' ? LOOPS[value] || 'None' : action === 'setshuffle' ? Boolean(value) : value);
        return true;
      }
      const handler = handlers.get(action);
      if (!handler) return false;
      handler(action === 'seekto' ? { action, seekTime: value } : { action });
      return true;
    },
  });
})();)JS";
    const std::string placeholder = "HANDLER";
    // JSON quoting makes the name a JavaScript string literal, so orvel goes in with its quotes as
    // "orvel". Only the first HANDLER is replaced, so the script may hold it just once.
    script.replace(script.find(placeholder), placeholder.size(), nlohmann::json(std::string(handler_name)).dump());
    return script;
}

}  // namespace orvel::media
