// Download formats other than a track's stream (MP3, M4A, data-saver Ogg) are made with ffmpeg the
// first time they are asked for and kept in the track's media folder. Two requests for the same file
// at once make it once; an encode that fails leaves no file behind.
#pragma once

#include "catalogue/src/media/media_files.h"
#include "common/result.h"

#include <array>
#include <filesystem>
#include <mutex>

namespace orvel::catalogue {

class FormatCache {
public:
    // The file of `format` in `folder`, made from the stream's whole file `source` when missing.
    Result<std::filesystem::path> file_for(const std::filesystem::path& folder, const DownloadFormat& format,
                                           const std::filesystem::path& source);

private:
    // Striped locks: one per file name hash, so unrelated encodes rarely wait for each other.
    std::array<std::mutex, 32> locks_;
};

}  // namespace orvel::catalogue
