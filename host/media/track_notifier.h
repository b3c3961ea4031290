// Sends the desktop notifications of new tracks (track_notice.h says when). Linux: the desktop's
// notification service, org.freedesktop.Notifications on the session bus. Each notice replaces the
// one before, so a run of skipped tracks leaves one notice on screen.
#pragma once

#include "common/result.h"
#include "host/media/media_session.h"

#include <memory>
#include <string>

namespace orvel::media {

class TrackNotifier {
public:
    // `page_origin` ("http://127.0.0.1:PORT"): artwork is fetched only from the page's own server.
    // `desktop_entry` names the program's desktop entry (its icon and name in the notice).
    static Result<std::unique_ptr<TrackNotifier>> connect(std::string page_origin, std::string desktop_entry);
    virtual ~TrackNotifier() = default;
    // Shows `track` soon; returns at once (the artwork is fetched and the notice sent off the caller's
    // thread). A newer call overtakes one whose notice has not gone out yet.
    virtual void show(const NowPlaying& track) = 0;
};

}  // namespace orvel::media
