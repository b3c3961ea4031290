// The desktop's media controls and media keys: the player as the desktop sees it, fed by the page's
// media session and handing the controls' buttons back to the page. Linux: MPRIS on the session bus.
#pragma once

#include "common/result.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvel::media {

struct MediaControlHandlers {
    // Runs the page's handler of a media session action ("play", "pause", "stop", "nexttrack",
    // "previoustrack", "seekto" with `seconds`).
    std::function<void(const std::string& action, double seconds)> perform;
    std::function<void()> raise;  // bring the window to the front
    std::function<void()> quit;   // close the window
};

class MediaControls {
public:
    // Publishes the player named `identity` (with the desktop entry `desktop_entry`) on the running
    // main loop; fails when the desktop has no place for media controls.
    static Result<std::unique_ptr<MediaControls>> publish(std::string identity, std::string desktop_entry,
                                                          MediaControlHandlers handlers);
    virtual ~MediaControls() = default;
    // One message of the page's media session script (see media_session.h).
    virtual void page_message(std::string_view message) = 0;
};

}  // namespace orvel::media
