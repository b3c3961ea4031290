// What the demo library holds: artists, releases and tracks with lyrics and their translations,
// importable playlists and the site records, plus the media and images to make for them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace orvel::catalogue {

struct TrackJob {
    std::string media_dir;  // folder under media/
    std::string title;
    int seconds;
    std::uint32_t seed;
};

struct ImageJob {
    std::string file;  // path under the data folder
    std::uint32_t seed;
};

struct DemoPlan {
    nlohmann::json library;  // in the loader's format
    std::vector<TrackJob> tracks;
    std::vector<ImageJob> images;
};

// The full library (8 artists, 16 releases, 64 tracks of 30 to 75 s) or the small one for tests
// (at most 10 tracks of about 10 s). `image_base` makes the import playlists' picture addresses.
DemoPlan demo_plan(bool small, const std::string& image_base);

}  // namespace orvel::catalogue
