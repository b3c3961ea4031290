/*
 * Turns one audio source into a folder of stream files with a single ffmpeg run, which writes a
 * whole file, a DASH manifest with its segments, and loudness values in text files. prepare_stream
 * leads the work: it builds the arguments, runs them, parses the loudness, corrects the manifest
 * for FLAC, makes the segment addresses absolute and writes the manifest back. The manifest is
 * edited as plain text, and a missing piece of expected text is an error. The log and loudness
 * files are removed only at the successful end, so a failed run leaves them for inspection.
 */
#include "catalogue/src/media/stream_encoder.h"

#include "catalogue/src/media/process.h"

#include <taglib/flacfile.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace orvel::catalogue {
namespace {

namespace fs = std::filesystem;

// Changes the first match only. A missing match is an error, so a manifest of another shape is not
// passed on half rewritten.
Result<void> replace_once(std::string& text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    if (at == std::string::npos) return make_error("manifest has no " + from);
    text.replace(at, from.size(), to);
    return {};
}

// A file that cannot be opened gives an empty string, which the callers' parsing then rejects for
// lacking the expected text.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the value of the first `name="..."` in the text.
Result<void> replace_attribute(std::string& text, const std::string& name, const std::string& value) {
    // A match counts only after white space, so that a longer name ending the same way is passed
    // over: a search for id would skip groupid="...".
    auto at = text.find(name + "=\"");
    while (at != std::string::npos && at > 0 && !std::isspace(static_cast<unsigned char>(text[at - 1])))
        at = text.find(name + "=\"", at + 1);
    if (at == std::string::npos || at == 0) return make_error("manifest has no " + name);
    at += name.size() + 2;
    auto end = text.find('"', at);
    if (end == std::string::npos) return make_error("manifest has no end to " + name);
    text.replace(at, end - at, value);
    return {};
}

// What the FLAC stream holds, measured: its exact length from its sample count, and the bits per
// second of its segments (FLAC has no nominal rate, so the manifest otherwise names a constant).
Result<std::string> measured_flac_manifest(const fs::path& folder, const std::string& manifest) {
    TagLib::FLAC::File flac((folder / "audio.flac").c_str(), true, TagLib::AudioProperties::Accurate);
    auto* properties = flac.isValid() ? flac.audioProperties() : nullptr;
    // A sample count of zero would make the length zero, and the bit rate below divides by it.
    if (!properties || properties->sampleRate() <= 0 || properties->sampleFrames() == 0)
        return make_error("the FLAC stream has no length");
    double seconds = static_cast<double>(properties->sampleFrames()) / properties->sampleRate();
    std::error_code ec;
    std::uintmax_t segment_bytes = 0;
    // Adds up every segment file present, so segments left from an earlier, longer encode would
    // raise the result.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        auto name = entry.path().filename().string();
        if (name == "init.mp4" || (name.starts_with("seg-") && name.ends_with(".m4s")))
            segment_bytes += entry.file_size(ec);
    }
    if (ec) return make_error("failed to measure the segments in " + folder.string() + ": " + ec.message());
    // An average with the initialisation segment included: 1,250,000 bytes over 10 seconds give
    // 1,000,000 bits per second.
    return declare_duration_and_bandwidth(manifest, seconds,
                                          static_cast<std::int64_t>(std::llround(segment_bytes * 8.0 / seconds)));
}

// The number after the last `key=` in an ametadata print.
std::optional<double> last_value(std::string_view log, std::string_view key) {
    auto at = log.rfind(key);
    if (at == std::string_view::npos) return std::nullopt;
    at += key.size();
    double value = 0;
    // Parsing stops at the first character that is not part of the number, so the lines after it
    // do no harm. It also accepts "inf" and "nan", so callers must expect values that are not
    // finite.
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

// The AAC and FLAC names equal those in download_format, so a download in the stream's own format
// finds this file already in the folder. Opus uses audio.opus, which keeps it apart from the
// data_saver file audio.ogg.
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

Result<std::string> declare_duration_and_bandwidth(const std::string& manifest, double seconds,
                                                   std::int64_t bits_per_second) {
    std::string text = manifest;
    char duration[48];
    // An ISO 8601 duration in seconds alone: 215.5 becomes "PT215.500S".
    std::snprintf(duration, sizeof duration, "PT%.3fS", seconds);
    if (auto r = replace_attribute(text, "mediaPresentationDuration", duration); !r) return r.error();
    if (auto r = replace_attribute(text, "bandwidth", std::to_string(bits_per_second)); !r) return r.error();
    return text;
}

// With a media_dir of "ab12", media="seg-$Number%05d$.m4s" becomes
// media="/stream/ab12/seg-$Number%05d$.m4s", so the player's requests no longer depend on the
// manifest's own address. A second pass over the same text fails, because the relative forms are
// gone.
Result<std::string> absolute_segment_addresses(const std::string& manifest, const std::string& media_dir) {
    std::string text = manifest;
    auto prefix = "/stream/" + media_dir + "/";
    if (auto r = replace_once(text, "initialization=\"init.mp4\"", "initialization=\"" + prefix + "init.mp4\""); !r)
        return r.error();
    if (auto r = replace_once(text, "media=\"seg-", "media=\"" + prefix + "seg-"); !r) return r.error();
    return text;
}

Result<Loudness> parse_loudness_values(std::string_view integrated_log, std::string_view peak_log) {
    // The integrated value is printed repeatedly while the measurement grows, so the last one,
    // which covers the whole track, is the one to take.
    auto integrated = last_value(integrated_log, "lavfi.r128.I=");
    auto peak = last_value(peak_log, "lavfi.r128.sample_peak=");
    if (!integrated || !peak) return make_error("ffmpeg wrote no loudness values");
    // The gain is the distance to the target, rounded to two decimals: if the target were -14, a
    // track at -9.27 would get -4.73. A track too quiet to measure keeps the default gain, as the
    // gate value would otherwise ask for a huge boost.
    Loudness loudness;
    // ebur128 answers -70 LUFS (its absolute gate) when nothing is loud enough to measure.
    if (*integrated > -69.9) loudness.gain_db = std::round((kTargetLufs - *integrated) * 100) / 100;
    // Rounded to four decimals, so 0.98768 becomes 0.9877; a peak that is not finite is stored as
    // 0.
    loudness.peak = std::isfinite(*peak) ? std::round(*peak * 10000) / 10000 : 0.0;
    return loudness;
}

Result<Loudness> prepare_stream(const StreamInput& input, const std::string& folder_name, const std::string& media_dir,
                                RunLimits limits) {
    // Made absolute because ffmpeg runs inside this folder, where a relative output path would be
    // resolved a second time.
    auto folder = fs::absolute(folder_name);
    auto log = (folder / "ffmpeg.log").string();
    auto path = [&](const char* name) { return (folder / name).string(); };
    // Errors only: at any other level ffmpeg writes the source's tags into its log, and a tag of
    // megabytes takes it minutes.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-hide_banner", "-nostats", "-loglevel", "error"};
    // Taken as given, so a relative path among them is resolved from the stream folder, not from
    // the caller's.
    args.insert(args.end(), input.input_args.begin(), input.input_args.end());
    // When copying, input.codec must still name the source's real codec, since it goes on to
    // choose the file name and the manifest handling.
    std::vector<std::string> codec_args;
    if (input.copy)
        codec_args = {"-c:a", "copy"};
    else if (input.codec == StreamCodec::flac)
        codec_args = {"-c:a", "flac"};
    else if (input.codec == StreamCodec::aac)
        codec_args = {"-c:a", "aac", "-b:a", std::to_string(input.aac_kbps) + "k"};
    else
        codec_args = {"-c:a", "libopus", "-b:a", "160k"};
    // ffmpeg applies these options to the next output only, so each output repeats the mapping and
    // the codec. Only the first audio stream is taken, and the source's tags are dropped.
    auto add_output = [&](std::vector<std::string> tail) {
        args.insert(args.end(), {"-map", "0:a:0", "-map_metadata", "-1"});
        args.insert(args.end(), codec_args.begin(), codec_args.end());
        args.insert(args.end(), tail.begin(), tail.end());
    };
    // The whole file for direct play and downloads of the stream's own format.
    auto files = stream_files(input.codec);
    // In MP4 the index is normally written last; faststart moves it to the front, so playing can
    // begin before the whole file has arrived.
    if (input.codec == StreamCodec::aac)
        add_output({"-movflags", "+faststart", path(files.direct_file)});
    else
        add_output({path(files.direct_file)});
    // Two-second segments: a start fetches and appends half as much before the first sound as with four.
    add_output({"-strict", "-2", "-f", "dash", "-seg_duration", "2", "-use_template", "1", "-use_timeline", "0",
                "-init_seg_name", "init.mp4", "-media_seg_name", "seg-$Number%05d$.m4s", path("stream.mpd")});
    // Loudness on the decoded audio, in the same run: the source is read and decoded once. Its values
    // are printed into files named relative to the folder ffmpeg runs in (no path to escape in the
    // filter's text).
    const std::string loudness_filter =
        "ebur128=peak=sample:metadata=1,ametadata=mode=print:key=lavfi.r128.I:file=loudness.txt,"
        "ametadata=mode=print:key=lavfi.r128.sample_peak:file=peak.txt";
    args.insert(args.end(), {"-map", "0:a:0", "-af", loudness_filter, "-f", "null", "-"});
    // Makes the relative names in the loudness filter land in this folder. limits is a copy, so
    // the caller's value stays as it was.
    limits.folder = folder.string();
    if (auto r = run_program(args, log, limits); !r) return r.error();

    auto loudness = parse_loudness_values(read_file(path("loudness.txt")), read_file(path("peak.txt")));
    if (!loudness) return loudness.error();
    auto manifest = read_file(path("stream.mpd"));
    // Has to follow the run, because it measures the finished audio.flac and segments. The other
    // codecs keep the duration and bandwidth ffmpeg wrote.
    if (input.codec == StreamCodec::flac) {
        auto measured = measured_flac_manifest(folder, manifest);
        if (!measured) return wrap_error("failed to measure the stream", measured.error());
        manifest = std::move(measured.value());
    }
    auto rewritten = absolute_segment_addresses(manifest, media_dir);
    if (!rewritten) return wrap_error("failed to rewrite the manifest", rewritten.error());
    {
        std::ofstream out(path("stream.mpd"), std::ios::trunc | std::ios::binary);
        out << rewritten.value();
        // Flushing here brings a write error, such as a full disk, to light while it can still be
        // returned; the destructor would drop it.
        if (!out.flush()) return make_error("failed to write the manifest in " + folder.string());
    }
    std::error_code ec;
    for (const auto* name : {"ffmpeg.log", "loudness.txt", "peak.txt"}) fs::remove(path(name), ec);
    return loudness;
}

}  // namespace orvel::catalogue
