// Artwork of imported tracks: the picture embedded in the file, else a cover.* / folder.* image
// beside it, made once per distinct source into square JPEGs of two sizes (the full 640 and a 160
// thumbnail, images/<id>.jpg and images/<id>.160.jpg).
#pragma once

#include "common/result.h"

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace orvel::catalogue {

class ArtworkImport {
public:
    using Lookup = std::function<Result<std::optional<std::string>>(const std::string& source_hash)>;
    using Record =
        std::function<Result<void>(const std::string& id, const std::string& file, const std::string& source_hash)>;

    // `stop`, when set, ends a conversion in progress once it becomes true.
    explicit ArtworkImport(std::string data_dir, const std::atomic<bool>* stop = nullptr)
        : data_dir_(std::move(data_dir)), stop_(stop) {}

    // The image id of a track's artwork, nothing when it has none; `lookup` finds an image already
    // made from the same source, `record` stores a new one.
    Result<std::optional<std::string>> cover_for(const std::string& track_path, const std::string& embedded,
                                                 const Lookup& lookup, const Record& record);
    // Removes pictures left half-made by an interrupted run.
    void sweep_unfinished();

private:
    std::string data_dir_;
    const std::atomic<bool>* stop_;
    std::array<std::mutex, 16> locks_;
};

// The picture file of a folder: cover, folder, front or album with an image extension, any case.
std::optional<std::string> cover_file_in(const std::string& folder);

}  // namespace orvel::catalogue
