// The one desktop window holding the web view. Running blocks until the user closes the window.
#pragma once

#include "common/result.h"

#include <functional>
#include <string>

namespace orvel::window {

struct WindowSettings {
    std::string title = "Orvel";
    int width = 1024;
    int height = 768;
    // Window and web view background; any alpha above 0 shows as the opaque colour.
    unsigned char red = 27, green = 38, blue = 59, alpha = 1;
    std::string url;           // the page to load
    std::string data_dir;      // web view profile (storage, cookies, databases)
    std::string cache_dir;     // web view cache
    std::function<void(void* context)> on_startup;  // before the page loads
};

Result<void> run_window(const WindowSettings& settings);

}  // namespace orvel::window
