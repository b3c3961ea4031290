// `orvel-catalogue synthesize`: a large library of catalogue rows only (no media, no pictures), made
// from a seed, for measuring the catalogue at the size of a big personal collection. The spread is
// that of real libraries: a few artists with hundreds of releases and many with one; albums, EPs,
// singles and compilations; two-disc albums; sort names ("Beatles, The"); names with accents, digits
// and in Cyrillic; several genres per release; years, dates added and play counts; featured artists;
// titles drawn from a vocabulary with Zipf frequencies, so that search meets common and rare words.
#pragma once

#include "catalogue/src/storage/sqlite.h"

#include <cstdint>
#include <functional>

namespace orvel::catalogue {

struct SyntheticOptions {
    std::int64_t tracks = 1'000'000;
    std::int64_t albums = 100'000;
    std::uint64_t seed = 20270104;
};

struct SyntheticSummary {
    std::int64_t artists = 0;
    std::int64_t albums = 0;
    std::int64_t tracks = 0;
    std::int64_t genres = 0;
};

// Bounds of a synthetic library (the options are refused outside them).
inline constexpr std::int64_t kMostSyntheticAlbums = 2'000'000;
inline constexpr std::int64_t kMostSyntheticTracks = 20'000'000;

// Fills an empty catalogue in one transaction and indexes it for search and browsing. `progress`
// hears each stage's name.
Result<SyntheticSummary> synthesize_library(Database& db, const SyntheticOptions& options,
                                            const std::function<void(const char* stage)>& progress = {});

}  // namespace orvel::catalogue
