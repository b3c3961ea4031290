// Covers and portraits of the demo library, drawn in-process and turned into JPEG files by one
// ffmpeg run for all of them (one run per picture cost more than drawing them all).
#pragma once

#include "catalogue/src/demo/demo_library.h"
#include "common/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::catalogue {

inline constexpr int kArtworkSize = 640;
// The small copy that the image relay serves for sizes up to 160 (".160.jpg" beside the picture).
inline constexpr int kThumbnailSize = 160;

// kArtworkSize x kArtworkSize RGB pixels: a cover (gradient with rings) or a portrait (a head and
// shoulders against a gradient).
std::vector<std::uint8_t> draw_artwork(const ImageJob& job);

// Writes every job's JPEG file under the data folder.
Result<void> write_artwork(const std::string& data_dir, const std::vector<ImageJob>& jobs);

}  // namespace orvel::catalogue
