/*
 * Decides when a newly playing track deserves a desktop notice and prepares the notice's text.
 * TrackNoticeRule keeps state between session messages and returns a track at most once per change
 * of track number; track_notice() turns a track into summary, body and artwork address. Both text
 * fields go through fit_notice_text(), which uses sequence_length() to step through the input one
 * UTF-8 character at a time.
 */
#include "host/media/track_notice.h"

#include "common/text/markup.h"

#include <nlohmann/json.hpp>

namespace orvel::media {
namespace {

// Length of the UTF-8 sequence that starts with `lead` at `text[at]`, or 0 when it is not a valid one.
std::size_t sequence_length(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    if (length == 2 && lead < 0xC2) return 0;  // overlong
    if (length == 3) {
        // E2 80 A6 gives 0x2026. Values below 0x800 would have fitted in two bytes, and D800 to
        // DFFF are surrogates, which UTF-8 excludes.
        unsigned code = (lead & 0x0F) << 12 | (byte(at + 1) & 0x3F) << 6 | (byte(at + 2) & 0x3F);
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    }
    if (length == 4) {
        unsigned code =
            (lead & 0x07) << 18 | (byte(at + 1) & 0x3F) << 12 | (byte(at + 2) & 0x3F) << 6 | (byte(at + 3) & 0x3F);
        if (code < 0x10000 || code > 0x10FFFF) return 0;
    }
    return length;
}

bool same_track(const NowPlaying& a, const NowPlaying& b) {
    return a.title == b.title && a.artist == b.artist && a.album == b.album;
}

}  // namespace

std::string fit_notice_text(std::string_view text, std::size_t max_chars) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size();) {
        // Tested before the next character is taken, so text of exactly max_chars stays whole.
        // With a limit of 3, "ab cd" becomes "ab…", as the space before the cut is dropped.
        if (chars == max_chars) {
            if (!out.empty() && out.back() == ' ') out.pop_back();
            return out + "\xE2\x80\xA6";  // …
        }
        std::size_t length = sequence_length(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // the replacement character for a byte that is not text
            at += 1;
        } else if (length == 1 && (static_cast<unsigned char>(text[at]) < 0x20 || text[at] == 0x7F)) {
            out += ' ';
            at += 1;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
        ++chars;
    }
    return out;
}

TrackNotice track_notice(const NowPlaying& track, bool body_markup) {
    TrackNotice notice;
    notice.summary = fit_notice_text(track.title.empty() ? "Orvel" : track.title);
    std::string artist = fit_notice_text(track.artist);
    // Escaped after the cut, since cutting escaped text could split an entity and leave broken
    // markup.
    notice.body = body_markup ? markup_escaped(artist) : artist;
    notice.artwork_url = track.art_url;
    return notice;
}

// A new track number arms pending_ and the first message in the Playing state spends it, so a
// track loaded while paused is told of when it starts.
std::optional<NowPlaying> TrackNoticeRule::after_message(const MediaSessionState& session, bool window_has_focus) {
    if (session.track_number() != seen_track_) {
        seen_track_ = session.track_number();
        pending_ = session.has_metadata();
    }
    if (!pending_ || session.state() != PlaybackState::Playing) return std::nullopt;
    pending_ = false;  // whether told or not: a track that started while the window had the focus stays untold
    const NowPlaying& track = session.now_playing();
    if (!enabled_ || window_has_focus) return std::nullopt;
    // Only the last track told of is remembered: A, B, A gives three notices, while A set again
    // right after A gives one.
    if (last_told_ && same_track(*last_told_, track)) return std::nullopt;
    last_told_ = track;
    return track;
}

std::optional<bool> notices_enabled_message(std::string_view message) {
    // With exceptions off, malformed JSON yields a discarded value, which is not an object.
    // {"enabled": 1} gives nothing too, since 1 is not a boolean.
    auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (!parsed.is_object()) return std::nullopt;
    auto enabled = parsed.find("enabled");
    if (enabled == parsed.end() || !enabled->is_boolean()) return std::nullopt;
    return enabled->get<bool>();
}

}  // namespace orvel::media
