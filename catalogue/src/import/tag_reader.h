// What an audio file says about itself, read with TagLib: tags, length, codec, embedded artwork
// and lyrics.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel::catalogue {

enum class SourceCodec { flac, wav, alac, mp3, vorbis, opus, aac };

struct SourceTags {
    std::string title;                           // empty when the file has none
    std::vector<std::string> artists;            // in tag order (ARTISTS when the file has it, else ARTIST)
    std::vector<std::string> artist_sort_names;  // ARTISTSORT (TSOP), in the same order when given
    std::string album;
    std::string album_sort;                            // ALBUMSORT
    std::vector<std::string> album_artists;            // ALBUMARTIST, split like ARTIST
    std::vector<std::string> album_artist_sort_names;  // ALBUMARTISTSORT (TSO2)
    bool compilation = false;                          // COMPILATION (TCMP, cpil) set
    std::string release_type;                          // album, ep or single from RELEASETYPE; empty otherwise
    std::string musicbrainz_track_id;
    std::string musicbrainz_album_id;
    std::vector<std::string> musicbrainz_artist_ids;
    std::vector<std::string> musicbrainz_album_artist_ids;
    int track_number = 0;  // 0 when absent
    int disc_number = 0;
    std::string disc_subtitle;  // DISCSUBTITLE (TSST)
    std::optional<int> year;
    std::vector<std::string> genres;  // every GENRE value, "A; B" split
    std::string lyrics;
    std::int64_t duration_ms = 0;
    int bitrate_kbps = 0;
    SourceCodec codec = SourceCodec::flac;
    std::string picture;  // embedded front cover (or first picture) bytes
    // Some text tag (read or not) is longer than ffmpeg reads in reasonable time: it spends time in
    // the square of such a value's size on it, whatever its log level.
    bool oversized_text = false;
};

// Text tags longer than this many characters make a file's text tags be stripped from the copy that
// ffmpeg reads.
inline constexpr unsigned kOversizedTagChars = 64 * 1024;

// Removes every text tag the file holds (its audio and pictures stay); for a copy of a source.
Result<void> strip_text_tags(const std::string& path);

bool is_lossless(SourceCodec codec);
const char* source_codec_name(SourceCodec codec);

// Fails with the reason when the file is not a readable audio file of a kind we import.
Result<SourceTags> read_tags(const std::string& path);

// "3/12" -> 3; anything without a leading number -> 0.
int leading_number(const std::string& text);
// Several artists in one tag value: "A; B", "A feat. B", "A ft. B" (a plain "&" or "," stays part of a name).
std::vector<std::string> split_artists(const std::string& text);
// Several values in one tag value, "A; B"; empty parts dropped.
std::vector<std::string> split_values(const std::string& text);

}  // namespace orvel::catalogue
