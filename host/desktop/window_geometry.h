// The window's size, position and maximised state, kept between runs in one small key file.
#pragma once

#include "common/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvel::desktop {

struct WindowPosition {
    int x = 0;
    int y = 0;
    bool operator==(const WindowPosition&) const = default;
};

struct WindowGeometry {
    int width = 1024;  // the size when not maximised
    int height = 768;
    std::optional<WindowPosition> position;  // none: the desktop places the window
    bool maximized = false;
    bool operator==(const WindowGeometry&) const = default;
};

// Reads the key file's text. Keys that are missing, unreadable or out of range keep the first-start
// values, so a damaged file never stops the window from opening.
WindowGeometry parse_window_geometry(std::string_view text);
std::string format_window_geometry(const WindowGeometry& geometry);

// The geometry stored at `path`, or the first-start geometry when there is no usable file.
WindowGeometry load_window_geometry(const std::string& path);
// Writes through a temporary file and a rename, so a crash never leaves half a file behind.
Result<void> save_window_geometry(const std::string& path, const WindowGeometry& geometry);

}  // namespace orvel::desktop
