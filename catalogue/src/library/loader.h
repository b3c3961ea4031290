// Loads a library description (JSON) into an empty catalogue in one transaction: images, artists,
// releases with their tracks and lyrics, translations of lyric lines, importable playlists and the
// site records (changelog, donation total, version). The demo builder and the tests both use it.
//
// {
//   "images":   [{"id", "file" (relative to the data folder), "contentType"}],
//   "artists":  [{"key", "name", "image" (image id, optional), "biography" (optional)}],
//   "releases": [{"title", "artists": [artist keys], "year" (optional), "kind": "album"|"single"|"ep",
//                 "cover" (image id, optional),
//                 "tracks": [{"title", "artists": [artist keys], "durationMs", "popularity" (optional),
//                             "media" (folder under media/, optional),
//                             "gainDb", "peak" (loudness, optional numbers),
//                             "lyrics" (optional): {"text", "rightToLeft" (optional), "language" (optional)}}]}],
//   "translations": [{"source" (a lyric line), "lang" (ISO 639-3), "text"}],
//   "imports":  [{"url", "name", "tracks": [{"name", "artists", "albumImage"} (each optional)]}],
//   "site":     {"changelog", "donationTotal", "version": {"versionCode", "versionName", "apkUrl"}}
// }
#pragma once

#include "catalogue/src/storage/sqlite.h"

#include <nlohmann/json.hpp>

namespace orvel::catalogue {

struct LoadSummary {
    int artists = 0;
    int releases = 0;
    int tracks = 0;
};

Result<LoadSummary> load_library(Database& db, const nlohmann::json& library);

// True when the catalogue holds any artist.
Result<bool> catalogue_loaded(Database& db);

}  // namespace orvel::catalogue
