// Desktop notifications of a new track: when one is due, and what it says. A notice goes out when a
// new track starts playing, notices are switched on (the page's setting, off until the page says so)
// and the window does not have the focus (the user sees the track change there).
#pragma once

#include "host/media/media_session.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::media {

// The bound the catalogue puts on a name (title, artist, album) at import, in characters; a notice
// holds no more of a field than any other view of the catalogue's text.
inline constexpr std::size_t kMaxNoticeFieldChars = 300;

struct TrackNotice {
    std::string summary;      // the title: plain text by the protocol
    std::string body;         // the artist, escaped when the service reads markup
    std::string artwork_url;  // absolute, or empty
};

// `text` as valid UTF-8 on one line (line breaks and other control characters become spaces), cut
// to `max_chars` characters with an ellipsis.
std::string fit_notice_text(std::string_view text, std::size_t max_chars = kMaxNoticeFieldChars);

// The notice for `track`; `body_markup` when the notification service reads the body as markup.
TrackNotice track_notice(const NowPlaying& track, bool body_markup);

class TrackNoticeRule {
public:
    void set_enabled(bool enabled) { enabled_ = enabled; }
    bool enabled() const { return enabled_; }

    // After each media-session message: the track to tell of, when one is due now. A track is told of
    // once, when it first plays; one that was told of already (the same title and artist set again) is not.
    std::optional<NowPlaying> after_message(const MediaSessionState& session, bool window_has_focus);

private:
    bool enabled_ = false;
    unsigned seen_track_ = 0;
    bool pending_ = false;
    std::optional<NowPlaying> last_told_;
};

// Parses the page's message about notices ({"enabled": true}); nothing for any other message.
std::optional<bool> notices_enabled_message(std::string_view message);

}  // namespace orvel::media
