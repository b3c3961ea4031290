// The one desktop window holding the web view, and the desktop program around it: one copy at a
// time, links to other sites in the user's browser, downloads into the Downloads folder, no
// permissions for the page, and the window shown once the page is ready to paint.
#pragma once

#include "common/result.h"
#include "host/desktop/window_geometry.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace orvel::window {

// Messages the page posts to the host under `name` (window.webkit.messageHandlers[name]).
struct PageChannel {
    std::string name;
    std::function<void(const std::string& message)> on_message;
};

// What the host may do with the open window; valid from on_window until run_window returns, on the
// window's thread.
class WindowControl {
public:
    virtual ~WindowControl() = default;
    virtual void run_script(const std::string& script) = 0;  // in the page's own world
    virtual void raise() = 0;
    virtual void close() = 0;
    virtual bool has_focus() const = 0;  // the window is the one the user is typing into
};

struct WindowSettings {
    std::string application_id = "app.orvel.Orvel";  // one running copy per session bus
    std::string title = "Orvel";
    desktop::WindowGeometry geometry;  // where the window opens
    // Window and web view background; any alpha above 0 shows as the opaque colour.
    unsigned char red = 27, green = 38, blue = 59, alpha = 1;
    std::string data_dir;       // web view profile (storage, cookies, databases)
    std::string cache_dir;      // web view cache
    std::string downloads_dir;  // where the page's downloads land
    // The window appears when the page is ready to paint, or after this long at the latest.
    std::chrono::milliseconds show_at_latest{1000};
    std::vector<std::string> page_scripts;  // run in the page's world before its own scripts
    std::vector<PageChannel> page_channels;
    // Called once this copy is the one that runs: starts what serves the page; gives its address.
    std::function<Result<std::string>()> serve_page;
    std::function<void(WindowControl&)> on_window;                  // the window exists
    std::function<void(const desktop::WindowGeometry&)> on_closed;  // the geometry at closing
};

enum class WindowRun {
    Closed,      // this copy ran the window until the user closed it
    HandedOver,  // another copy was running; it was asked to raise its window
};

// Runs until the window closes. Fails when there is no display or serve_page fails.
Result<WindowRun> run_window(const WindowSettings& settings);

}  // namespace orvel::window
