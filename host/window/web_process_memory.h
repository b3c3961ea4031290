// How much memory the window's web process keeps: its limit, where WebKit releases what it can, and
// how much garbage its JavaScript heap may gather before a collection.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

namespace orvel::window {

// The web process's memory limit and its release steps; the caller frees the settings.
WebKitMemoryPressureSettings* new_memory_pressure_settings();

// JavaScriptCore reads its heap settings from the environment of each process it starts in, and web
// processes inherit the host's, so the host sets them before the first web view exists. A variable
// already set (by the user, or a benchmark trying another value) is left as it is.
class JavaScriptHeapSettings {
public:
    static JavaScriptHeapSettings apply();

    // Keeps the settings out of a program launched for the user through `context` (their browser may
    // run JavaScriptCore too).
    void keep_from(GAppLaunchContext* context) const;

private:
    explicit JavaScriptHeapSettings(std::vector<std::string> set) : set_(std::move(set)) {}
    std::vector<std::string> set_;  // the variables this process set
};

}  // namespace orvel::window
