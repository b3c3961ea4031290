#include "host/window/web_process_memory.h"

#include <glib.h>

#include <utility>

namespace orvel::window {
namespace {

// WebKit holds the limit against the web process's anonymous private memory (what it allocated; the
// engine's library pages are not counted): about 56 MB with a track playing and the lyrics open. What a
// long session leaves there (under 1 MB a track change, freed by the page but kept by the engine) goes
// back only through the synchronous release WebKit runs when the process is over its limit; the two
// steps below it release caches asynchronously and were measured not to bring that memory back. So the
// limit sits some 14 MB above a playing page: a session is brought back to about where its first track
// left it every dozen or so track changes, for about 2 % more processor time (measured). A page that
// rests above it (a list of some hundreds of rows) is released at every check, which is why the checks
// are 20 s apart rather than 10. Going over the limit never ends the process (no kill threshold is set).
// Left alone, the limit would be the machine's memory.
constexpr unsigned kWebProcessMemoryLimitMb = 70;
constexpr double kReleaseCachesAt = 0.85;
constexpr double kCollectAt = 0.95;
constexpr double kMemoryCheckSeconds = 20;

// The page keeps some 15 to 20 MB of live JavaScript (its code, the DASH players, its records) and
// makes garbage all the time (stream segments, a DASH player for each standby, redrawn lists). The
// engine lets a small heap grow to about four times what its last full collection kept before the next
// one, and never collects below 32 MB, so a window that had played for a while held 30 to 45 MB of
// garbage, a third of its web process, until that collection came. Growing by at most half of what is
// live keeps the slack to a few megabytes, for the same processor time over a session (measured).
struct HeapVariable {
    const char* name;
    const char* value;
};
constexpr HeapVariable kHeapVariables[] = {
    {"JSC_heapGrowthMaxIncrease", "0.5"},  // growth over the live size before a full collection (the engine's: 3)
    {"JSC_largeHeapSize", "8388608"},      // the least a page's heap grows to before one (the engine's: 32 MB)
};

}  // namespace

WebKitMemoryPressureSettings* new_memory_pressure_settings() {
    WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMb);
    webkit_memory_pressure_settings_set_strict_threshold(pressure, kCollectAt);
    webkit_memory_pressure_settings_set_conservative_threshold(pressure, kReleaseCachesAt);
    webkit_memory_pressure_settings_set_poll_interval(pressure, kMemoryCheckSeconds);
    return pressure;
}

JavaScriptHeapSettings JavaScriptHeapSettings::apply() {
    std::vector<std::string> set;
    for (const auto& variable : kHeapVariables) {
        if (g_getenv(variable.name)) continue;
        g_setenv(variable.name, variable.value, FALSE);
        set.emplace_back(variable.name);
    }
    return JavaScriptHeapSettings(std::move(set));
}

void JavaScriptHeapSettings::keep_from(GAppLaunchContext* context) const {
    for (const auto& name : set_) g_app_launch_context_unsetenv(context, name.c_str());
}

}  // namespace orvel::window
