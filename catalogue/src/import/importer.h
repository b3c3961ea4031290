// `orvel-catalogue import --data DIR FOLDER...`: adds the audio files of music folders to the
// catalogue, and on a later run only what is new, changed (size or time) or gone. Files are read,
// their artwork and lyrics taken, and their streams prepared in parallel; each track is committed on
// its own, so an interrupted import leaves a consistent catalogue and the next run goes on.
#pragma once

#include "common/result.h"

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace orvel::catalogue {

struct ImportOptions {
    std::string data_dir;
    std::vector<std::string> folders;
    unsigned jobs = 1;
    // Files to leave for a later run (still being written): neither imported nor taken as gone.
    std::set<std::string> postponed;
    // When set, gets one line per track added, updated, removed or failed, instead of the progress
    // display.
    std::function<void(const std::string& line)> on_change;
};

struct ImportSummary {
    int added = 0;
    int updated = 0;
    int removed = 0;
    int unchanged = 0;
    int failed = 0;
    int cut = 0;  // files kept with fields cut to their bounds (field_limits.h)
    bool interrupted = false;
};

// Audio file kinds by name: .flac .mp3 .ogg .oga .opus .m4a .mp4 .wav (any case).
bool is_audio_file_name(const std::string& name);

// Runs until done, or until `stop` is set (files being prepared are finished or dropped, nothing
// half-made is kept). Damaged files are reported on standard error and counted, not fatal.
Result<ImportSummary> import_music(const ImportOptions& options, const std::atomic<bool>& stop);

}  // namespace orvel::catalogue
