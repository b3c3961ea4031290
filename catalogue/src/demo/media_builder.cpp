#include "catalogue/src/demo/media_builder.h"

#include "catalogue/src/demo/process.h"
#include "catalogue/src/demo/synth.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvel::catalogue {
namespace {

namespace fs = std::filesystem;

std::string colour(std::uint32_t seed) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06x", (seed * 2654435761u) & 0xffffff);
    return text;
}

Result<void> replace_once(std::string& text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    if (at == std::string::npos) return make_error("manifest has no " + from);
    text.replace(at, from.size(), to);
    return {};
}

}  // namespace

Result<std::string> absolute_segment_addresses(const std::string& manifest, const std::string& media_dir) {
    std::string text = manifest;
    auto prefix = "/stream/" + media_dir + "/";
    if (auto r = replace_once(text, "initialization=\"init.mp4\"", "initialization=\"" + prefix + "init.mp4\""); !r) return r.error();
    if (auto r = replace_once(text, "media=\"seg-", "media=\"" + prefix + "seg-"); !r) return r.error();
    return text;
}

Result<void> build_track_media(const std::string& data_dir, const TrackJob& job) {
    auto folder = fs::path(data_dir) / "media" / job.media_dir;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) return make_error("failed to create " + folder.string() + ": " + ec.message());
    auto log = (folder / "ffmpeg.log").string();
    auto path = [&](const char* name) { return (folder / name).string(); };
    const std::vector<std::string> quiet = {"ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error"};
    auto command = [&](std::vector<std::string> args) {
        auto all = quiet;
        all.insert(all.end(), args.begin(), args.end());
        return all;
    };
    auto source = "aevalsrc='" + melody_expression(job.seed) + "':s=44100:d=" + std::to_string(job.seconds);
    if (auto r = run_program(command({"-f", "lavfi", "-i", source, "-af", "afade=t=out:st=" + std::to_string(job.seconds - 2) + ":d=2",
                                      "-c:a", "flac", path("audio.flac")}), log); !r)
        return wrap_error("failed to render " + job.title, r.error());
    if (auto r = run_program(command({"-i", path("audio.flac"), "-c:a", "libmp3lame", "-b:a", "192k", path("audio.mp3"), "-c:a", "aac",
                                      "-b:a", "160k", "-movflags", "+faststart", path("audio.m4a"), "-c:a", "libopus", "-b:a", "24k",
                                      path("audio.ogg")}), log); !r)
        return wrap_error("failed to encode " + job.title, r.error());
    // Two-second segments: a start fetches and appends half as much before the first sound as with four.
    if (auto r = run_program(command({"-i", path("audio.flac"), "-c:a", "copy", "-strict", "-2", "-f", "dash", "-seg_duration", "2",
                                      "-use_template", "1", "-use_timeline", "0", "-init_seg_name", "init.mp4", "-media_seg_name",
                                      "seg-$Number%05d$.m4s", path("stream.mpd")}), log); !r)
        return wrap_error("failed to segment " + job.title, r.error());
    std::ifstream in(path("stream.mpd"));
    std::stringstream manifest;
    manifest << in.rdbuf();
    in.close();
    auto rewritten = absolute_segment_addresses(manifest.str(), job.media_dir);
    if (!rewritten) return wrap_error("failed to rewrite manifest of " + job.title, rewritten.error());
    std::ofstream out(path("stream.mpd"), std::ios::trunc);
    out << rewritten.value();
    if (!out) return make_error("failed to write manifest of " + job.title);
    fs::remove(log, ec);
    return {};
}

Result<void> build_image(const std::string& data_dir, const ImageJob& job) {
    auto file = fs::path(data_dir) / job.file;
    auto log = file.string() + ".log";
    auto source = "gradients=s=640x640:c0=" + colour(job.seed) + ":c1=" + colour(job.seed + 1) + ":c2=" + colour(job.seed + 2) +
                  ":nb_colors=3:x0=0:y0=" + std::to_string(job.seed % 640) + ":x1=640:y1=" + std::to_string(640 - job.seed % 320) +
                  ":seed=" + std::to_string(job.seed) + ":d=1";
    if (auto r = run_program({"ffmpeg", "-nostdin", "-y", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", source, "-frames:v",
                              "1", "-q:v", "3", file.string()}, log); !r)
        return wrap_error("failed to draw image " + job.file, r.error());
    std::error_code ec;
    fs::remove(log, ec);
    return {};
}

}  // namespace orvel::catalogue
