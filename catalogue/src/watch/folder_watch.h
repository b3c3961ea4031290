// `orvel-catalogue serve --watch FOLDER...`: keeps the imported music folders and the catalogue in
// step while it serves. Changes are gathered until the folders have been quiet for a moment, then
// imported as `import` would; a file that is still being written waits until it is complete.
// Where inotify cannot be used, the folders are scanned again on an interval instead.
#pragma once

#include "catalogue/src/import/importer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace orvel::catalogue {

struct WatchOptions {
    ImportOptions import;  // data folder, music folders, jobs
    // Changes are imported once the folders have been quiet this long.
    std::chrono::milliseconds quiet{1000};
    // Scans instead of listening to inotify, this often (also the fallback where inotify fails).
    std::chrono::milliseconds rescan_interval{30000};
    bool listen = true;  // false: scan on the interval only (folders on network file systems)
    // A file open for writing that has not changed for this long counts as complete (its writer died).
    std::chrono::milliseconds abandoned_after{std::chrono::minutes(2)};
};

// Runs until `stop` is set: imports once at the start, then every change. `log` gets a line per change
// and the watch's own notes; failures are logged and the watch goes on.
void watch_folders(const WatchOptions& options, const std::atomic<bool>& stop,
                   const std::function<void(const std::string& line)>& log);

}  // namespace orvel::catalogue
