// Makes the media of one demo track: the melody rendered here, streamed by ffmpeg.
#pragma once

#include "catalogue/src/demo/demo_library.h"
#include "catalogue/src/media/stream_encoder.h"
#include "common/result.h"

#include <string>

namespace orvel::catalogue {

// Renders the melody and writes, in media/<dir>/: audio.flac and the DASH manifest stream.mpd with
// its FLAC segments, whose addresses are absolute paths under /stream/<dir>/. Download formats are
// made later, when first asked for. Answers the track's loudness.
Result<Loudness> build_track_media(const std::string& data_dir, const TrackJob& job);

}  // namespace orvel::catalogue
