// Makes the media of one demo track and the demo images with ffmpeg.
#pragma once

#include "catalogue/src/demo/demo_library.h"
#include "common/result.h"

#include <string>

namespace orvel::catalogue {

// Renders the melody and writes, in media/<dir>/: audio.flac, audio.mp3, audio.m4a, audio.ogg (Opus,
// 24 kbit/s) and the DASH manifest stream.mpd with its FLAC segments, whose addresses are absolute
// paths under /stream/<dir>/.
Result<void> build_track_media(const std::string& data_dir, const TrackJob& job);

// A 640 x 640 JPEG colour gradient.
Result<void> build_image(const std::string& data_dir, const ImageJob& job);

// Makes the manifest's segment addresses absolute paths under /stream/<dir>/.
Result<std::string> absolute_segment_addresses(const std::string& manifest, const std::string& media_dir);

}  // namespace orvel::catalogue
