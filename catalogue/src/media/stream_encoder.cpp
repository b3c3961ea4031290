#include "catalogue/src/media/stream_encoder.h"

#include "catalogue/src/media/process.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvel::catalogue {
namespace {

namespace fs = std::filesystem;

Result<void> replace_once(std::string& text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    if (at == std::string::npos) return make_error("manifest has no " + from);
    text.replace(at, from.size(), to);
    return {};
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after `label` that follows `section` in the log.
std::optional<double> summary_value(std::string_view log, std::string_view section, std::string_view label) {
    auto at = log.rfind(section);
    if (at == std::string_view::npos) return std::nullopt;
    at = log.find(label, at);
    if (at == std::string_view::npos) return std::nullopt;
    at += label.size();
    while (at < log.size() && log[at] == ' ') ++at;
    double value = 0;
    auto [end, ec] = std::from_chars(log.data() + at, log.data() + log.size(), value);
    if (ec != std::errc() || end == log.data() + at) return std::nullopt;
    return value;
}

}  // namespace

std::string_view codec_name(StreamCodec codec) {
    switch (codec) {
        case StreamCodec::aac:
            return "aac";
        case StreamCodec::opus:
            return "opus";
        case StreamCodec::flac:
            break;
    }
    return "flac";
}

std::optional<StreamCodec> codec_from_name(std::string_view name) {
    if (name == "flac") return StreamCodec::flac;
    if (name == "aac") return StreamCodec::aac;
    if (name == "opus") return StreamCodec::opus;
    return std::nullopt;
}

StreamFiles stream_files(StreamCodec codec) {
    switch (codec) {
        case StreamCodec::aac:
            return {"audio.m4a", "audio/mp4"};
        case StreamCodec::opus:
            return {"audio.opus", "audio/ogg"};
        case StreamCodec::flac:
            break;
    }
    return {"audio.flac", "audio/flac"};
}

Result<std::string> absolute_segment_addresses(const std::string& manifest, const std::string& media_dir) {
    std::string text = manifest;
    auto prefix = "/stream/" + media_dir + "/";
    if (auto r = replace_once(text, "initialization=\"init.mp4\"", "initialization=\"" + prefix + "init.mp4\""); !r)
        return r.error();
    if (auto r = replace_once(text, "media=\"seg-", "media=\"" + prefix + "seg-"); !r) return r.error();
    return text;
}

Result<Loudness> parse_loudness_summary(std::string_view log) {
    auto integrated = summary_value(log, "Integrated loudness:", "I:");
    auto peak_dbfs = summary_value(log, "Sample peak:", "Peak:");
    if (!integrated || !peak_dbfs) return make_error("ffmpeg wrote no loudness summary");
    Loudness loudness;
    // ebur128 answers -70 LUFS (its absolute gate) when nothing is loud enough to measure.
    if (*integrated > -69.9) loudness.gain_db = std::round((kTargetLufs - *integrated) * 100) / 100;
    loudness.peak = std::isfinite(*peak_dbfs) ? std::round(std::pow(10.0, *peak_dbfs / 20) * 10000) / 10000 : 0.0;
    return loudness;
}

Result<Loudness> prepare_stream(const StreamInput& input, const std::string& folder_name,
                                const std::string& media_dir) {
    fs::path folder(folder_name);
    auto log = (folder / "ffmpeg.log").string();
    auto path = [&](const char* name) { return (folder / name).string(); };
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-hide_banner", "-nostats", "-loglevel", "info"};
    args.insert(args.end(), input.input_args.begin(), input.input_args.end());
    std::vector<std::string> codec_args;
    if (input.copy)
        codec_args = {"-c:a", "copy"};
    else if (input.codec == StreamCodec::flac)
        codec_args = {"-c:a", "flac"};
    else if (input.codec == StreamCodec::aac)
        codec_args = {"-c:a", "aac", "-b:a", std::to_string(input.aac_kbps) + "k"};
    else
        codec_args = {"-c:a", "libopus", "-b:a", "160k"};
    auto add_output = [&](std::vector<std::string> tail) {
        args.insert(args.end(), {"-map", "0:a:0", "-map_metadata", "-1"});
        args.insert(args.end(), codec_args.begin(), codec_args.end());
        args.insert(args.end(), tail.begin(), tail.end());
    };
    // The whole file for direct play and downloads of the stream's own format.
    auto files = stream_files(input.codec);
    if (input.codec == StreamCodec::aac)
        add_output({"-movflags", "+faststart", path(files.direct_file)});
    else
        add_output({path(files.direct_file)});
    // Two-second segments: a start fetches and appends half as much before the first sound as with four.
    add_output({"-strict", "-2", "-f", "dash", "-seg_duration", "2", "-use_template", "1", "-use_timeline", "0",
                "-init_seg_name", "init.mp4", "-media_seg_name", "seg-$Number%05d$.m4s", path("stream.mpd")});
    // Loudness on the decoded audio, in the same run: the source is read and decoded once.
    args.insert(args.end(), {"-map", "0:a:0", "-af", "ebur128=peak=sample:framelog=verbose", "-f", "null", "-"});
    if (auto r = run_program(args, log); !r) return r.error();

    auto loudness = parse_loudness_summary(read_file(log));
    if (!loudness) return loudness.error();
    auto rewritten = absolute_segment_addresses(read_file(path("stream.mpd")), media_dir);
    if (!rewritten) return wrap_error("failed to rewrite the manifest", rewritten.error());
    {
        std::ofstream out(path("stream.mpd"), std::ios::trunc | std::ios::binary);
        out << rewritten.value();
        if (!out.flush()) return make_error("failed to write the manifest in " + folder.string());
    }
    std::error_code ec;
    fs::remove(log, ec);
    return loudness;
}

}  // namespace orvel::catalogue
