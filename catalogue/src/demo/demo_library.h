// What the demo library holds: artists, releases and tracks with lyrics and their translations,
// importable playlists and the site records, plus the media and images to make for them.
#pragma once

#include "catalogue/src/media/stream_encoder.h"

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
    std::size_t release;  // where the track sits in the library's releases
    std::size_t position;
};

struct ImageJob {
    std::string file;  // path under the data folder
    std::uint32_t seed;
    bool portrait = false;  // an artist's picture rather than a cover
};

struct DemoPlan {
    nlohmann::json library;  // in the loader's format
    std::vector<TrackJob> tracks;
    std::vector<ImageJob> images;
};

// The full library (8 artists with portraits and biographies, each with an album, an EP and a
// single: 24 releases, 68 tracks of 30 to 60 s, lyrics in English, Spanish, French, Portuguese and
// Arabic) or the small one for tests (3 artists, 8 tracks of about 10 s). `image_base` makes the
// import playlists' picture addresses.
DemoPlan demo_plan(bool small, const std::string& image_base);

// Puts each track's measured loudness (in the order of `plan.tracks`) into the library.
void set_track_loudness(DemoPlan& plan, const std::vector<Loudness>& loudness);

}  // namespace orvel::catalogue
