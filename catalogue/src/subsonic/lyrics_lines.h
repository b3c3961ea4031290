// Timed lyrics (LRC text) as the structured lines of getLyricsBySongId: start times in milliseconds,
// the [offset:] tag, and plain text when no line is timed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::catalogue::subsonic {

struct LyricLine {
    std::optional<std::int64_t> start_ms;
    std::string text;
};

struct ParsedLyrics {
    bool synced = false;
    std::int64_t offset_ms = 0;
    std::vector<LyricLine> lines;
};

ParsedLyrics parse_lyrics(std::string_view body);
// The lines' text without times, one a line.
std::string plain_lyrics(const ParsedLyrics& lyrics);

}  // namespace orvel::catalogue::subsonic
