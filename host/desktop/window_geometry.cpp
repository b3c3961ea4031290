/*
 * Stores the window's size, position and maximized flag in a small text file of key=value lines
 * under one group header. Loading is forgiving: a file that cannot be opened, or values that are
 * missing or out of range, leave the defaults of WindowGeometry in place. Saving reports errors
 * and replaces the old file only after the new text is written in full. The formatter and the
 * parser must agree on the group and key names.
 */
#include "host/desktop/window_geometry.h"
#include "common/text/ascii.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace orvel::desktop {
namespace {

constexpr std::string_view kGroup = "[Window]";
// Larger than any screen, smaller than what the toolkit refuses; positions may be negative (a screen
// left of the primary one) but never absurdly far off.
constexpr int kMinSize = 200, kMaxSize = 16384, kMaxOffset = 32768;

std::optional<int> read_int(const std::map<std::string, std::string, std::less<>>& keys, std::string_view name, int low,
                            int high) {
    auto found = keys.find(name);
    if (found == keys.end()) return std::nullopt;
    const std::string& text = found->second;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number within range: "800px" stops at the p and is refused, as is a
    // value that overflows int.
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace

WindowGeometry parse_window_geometry(std::string_view text) {
    std::map<std::string, std::string, std::less<>> keys;
    bool in_group = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Each header switches the state, so keys of other groups, or before the first header,
            // are skipped.
            in_group = line == kGroup;
            continue;
        }
        auto equals = line.find('=');
        if (!in_group || equals == std::string_view::npos) continue;
        // A repeated key keeps its last value. The split is at the first '=', and "width = 800" is
        // stored as "width" and "800".
        keys.insert_or_assign(std::string(trim(line.substr(0, equals))), std::string(trim(line.substr(equals + 1))));
    }

    WindowGeometry geometry;
    auto width = read_int(keys, "width", kMinSize, kMaxSize);
    auto height = read_int(keys, "height", kMinSize, kMaxSize);
    // Size is taken as a pair: width=1200 with height=50 keeps both defaults, since 50 is below
    // the minimum. Position follows the same rule.
    if (width && height) {
        geometry.width = *width;
        geometry.height = *height;
    }
    auto x = read_int(keys, "x", -kMaxOffset, kMaxOffset);
    auto y = read_int(keys, "y", -kMaxOffset, kMaxOffset);
    if (x && y) geometry.position = WindowPosition{*x, *y};
    if (auto m = keys.find("maximized"); m != keys.end()) geometry.maximized = m->second == "true";
    return geometry;
}

std::string format_window_geometry(const WindowGeometry& g) {
    std::ostringstream out;
    out << kGroup << "\nwidth=" << g.width << "\nheight=" << g.height << "\n";
    // An unset position writes no lines, which the parser reads back as unset.
    if (g.position) out << "x=" << g.position->x << "\ny=" << g.position->y << "\n";
    out << "maximized=" << (g.maximized ? "true" : "false") << "\n";
    return out.str();
}

WindowGeometry load_window_geometry(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text;
    // A short last read fails the stream but still reports its bytes through gcount, so they are
    // appended before the next read returns 0 and ends the loop.
    char buffer[4096];
    // The file is a few lines; anything much longer is not ours.
    while (text.size() < 64 * 1024 && in.read(buffer, sizeof buffer).gcount() > 0) text.append(buffer, in.gcount());
    return parse_window_geometry(text);
}

Result<void> save_window_geometry(const std::string& path, const WindowGeometry& geometry) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) return make_error("failed to save the window geometry: " + ec.message());
    // Written beside the target so that the rename stays on one file system, and a failed write
    // leaves the previous file untouched.
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << format_window_geometry(geometry);
        // Pushes buffered bytes out before the check below; a write error in the destructor would
        // go unnoticed.
        out.flush();
        if (!out) return make_error("failed to save the window geometry: cannot write " + temporary);
    }
    fs::rename(temporary, path, ec);
    if (ec) {
        // Copied first, because the remove call reuses ec and would overwrite the reason the
        // rename failed.
        std::string cause = ec.message();
        fs::remove(temporary, ec);
        return make_error("failed to save the window geometry: " + cause);
    }
    return {};
}

}  // namespace orvel::desktop
