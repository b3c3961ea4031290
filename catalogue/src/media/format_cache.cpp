#include "catalogue/src/media/format_cache.h"

#include "catalogue/src/media/process.h"

#include <sodium.h>

#include <cstdlib>
#include <functional>

namespace orvel::catalogue {
namespace {

namespace fs = std::filesystem;

// The encoder arguments and container of each made format.
std::vector<std::string> encoder_arguments(const std::string& name) {
    if (name == "mp3") return {"-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3"};
    if (name == "m4a") return {"-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4"};
    if (name == "data_saver") return {"-c:a", "libopus", "-b:a", "24k", "-f", "ogg"};
    return {"-c:a", "flac", "-f", "flac"};
}

// The container ffprobe names for each made format (a part of its format_name list).
std::string_view probed_container(const std::string& name) {
    if (name == "mp3") return "mp3";
    if (name == "m4a") return "mp4";
    if (name == "data_saver") return "ogg";
    return "flac";
}

// A made file is kept only when it holds audio of the length of a format it claims: ffmpeg can
// end well and leave an empty or cut file (a full disk).
Result<void> check_made_file(const fs::path& file, const std::string& format_name, const std::string& log) {
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec || size == 0) return make_error("ffmpeg made an empty file (is the disk full?)");
    RunLimits limits;
    limits.time_limit = std::chrono::seconds(30);
    auto probe = program_output({"ffprobe", "-v", "error", "-show_entries", "format=format_name,duration", "-of",
                                 "default=noprint_wrappers=1", file.string()},
                                log, limits);
    if (!probe) return wrap_error("failed to probe the made file", probe.error());
    auto field = [&](std::string_view key) {
        auto at = probe->find(std::string(key) + "=");
        if (at == std::string::npos) return std::string();
        at += key.size() + 1;
        return probe->substr(at, probe->find('\n', at) - at);
    };
    auto container = field("format_name");
    if (("," + container + ",").find("," + std::string(probed_container(format_name)) + ",") == std::string::npos)
        return make_error("the made file is not " + format_name + " but " +
                          (container.empty() ? "nothing" : container));
    if (std::atof(field("duration").c_str()) <= 0) return make_error("the made file holds no audio");
    return {};
}

}  // namespace

Result<fs::path> FormatCache::file_for(const fs::path& folder, const DownloadFormat& format, const fs::path& source) {
    auto target = folder / format.file;
    std::error_code ec;
    if (fs::is_regular_file(target, ec)) return target;
    std::lock_guard lock(locks_[std::hash<std::string>{}(target.string()) % locks_.size()]);
    // Another request may have made it while this one waited.
    if (fs::is_regular_file(target, ec)) return target;
    if (!fs::is_regular_file(source, ec))
        return make_error("failed to make " + target.string() + ": the stream file is missing");
    // Written under a name of its own and renamed when complete, so no reader ever sees half a file.
    auto partial = folder / (".making-" + std::to_string(randombytes_random()) + "-" + format.file);
    auto log = partial.string() + ".log";
    std::vector<std::string> args = {"ffmpeg", "-nostdin",      "-y",   "-hide_banner", "-loglevel",     "error",
                                     "-i",     source.string(), "-map", "0:a:0",        "-map_metadata", "-1"};
    auto codec = encoder_arguments(format.name);
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(partial.string());
    RunLimits limits;
    limits.time_limit = std::chrono::minutes(10);
    auto made = run_program(args, log, limits);
    if (made) made = check_made_file(partial, format.name, log);
    fs::remove(log, ec);
    if (!made) {
        fs::remove(partial, ec);
        return wrap_error("failed to make the " + format.name + " file of " + folder.filename().string(), made.error());
    }
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        return make_error("failed to keep " + target.string() + ": " + ec.message());
    }
    return target;
}

}  // namespace orvel::catalogue
