// Prepares a track's stream in its media folder with one ffmpeg run: the DASH manifest with its
// fragmented-MP4 segments (addresses absolute under /stream/<dir>/), the whole file for direct play,
// and the track's integrated loudness (EBU R128) measured on the way.
#pragma once

#include "catalogue/src/media/process.h"
#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::catalogue {

// What the stream carries. Lossless sources become FLAC; AAC and Opus sources are copied as they are;
// other lossy sources are re-encoded to AAC at a rate that keeps their quality.
enum class StreamCodec { flac, aac, opus };

std::string_view codec_name(StreamCodec codec);
std::optional<StreamCodec> codec_from_name(std::string_view name);

struct StreamFiles {
    const char* direct_file;   // the whole track, for direct play
    const char* content_type;  // of that file
};
StreamFiles stream_files(StreamCodec codec);

struct StreamInput {
    std::vector<std::string> input_args;  // ffmpeg's arguments naming the input, ending with "-i", source
    StreamCodec codec = StreamCodec::flac;
    bool copy = false;   // the source already holds this codec: no re-encode
    int aac_kbps = 256;  // when re-encoding to AAC
};

struct Loudness {
    std::optional<double> gain_db;  // to reach -14 LUFS; nothing for silence
    double peak = 0;                // sample peak, linear (1.0 = full scale)
};

inline constexpr double kTargetLufs = -14.0;

// Writes the stream into `folder` (which must exist and be empty of an older stream) and answers the
// loudness. `media_dir` is the folder's name under media/, used in the segment addresses. ffmpeg runs
// within `limits`, in `folder`: files named in `input.input_args` must be absolute paths.
Result<Loudness> prepare_stream(const StreamInput& input, const std::string& folder, const std::string& media_dir,
                                RunLimits limits = {});

// Reads the last values of ffmpeg's ametadata print of the ebur128 filter: the integrated loudness
// (lavfi.r128.I, LUFS) and the sample peak (lavfi.r128.sample_peak, linear).
Result<Loudness> parse_loudness_values(std::string_view integrated_log, std::string_view peak_log);

// Sets the manifest's presentation duration and its representation's bandwidth (bits per second).
Result<std::string> declare_duration_and_bandwidth(const std::string& manifest, double seconds,
                                                   std::int64_t bits_per_second);

// Makes the manifest's segment addresses absolute paths under /stream/<dir>/.
Result<std::string> absolute_segment_addresses(const std::string& manifest, const std::string& media_dir);

}  // namespace orvel::catalogue
