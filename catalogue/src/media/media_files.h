// Where a track's prepared media live and how each file is served. The stream is made when the
// library is built: a DASH manifest with segments in fragmented MP4 (FLAC, or the AAC or Opus of a
// lossy source) and the same audio as one whole file; MP3, AAC (M4A) and Opus (Ogg) files for
// downloads are made when first asked for (format_cache.h).
#pragma once

#include "catalogue/src/media/stream_encoder.h"
#include "catalogue/src/storage/sqlite.h"

#include <optional>
#include <string>

namespace orvel::catalogue {

struct TrackMedia {
    std::string media_dir;  // folder name under media/
    std::string title;
    std::string artist;
    std::int64_t duration_ms = 0;
    StreamCodec codec = StreamCodec::flac;
};

struct DownloadFormat {
    std::string name;  // as asked: flac, mp3, m4a, data_saver
    std::string file;  // file name inside the track's folder
    std::string content_type;
    std::string extension;  // with the dot
};

inline constexpr const char* kManifestFile = "stream.mpd";
inline constexpr const char* kFlacFile = "audio.flac";

// Nothing when the id is malformed, unknown, or the track has no media.
Result<std::optional<TrackMedia>> track_media(Database& db, const std::string& track_id);
// True when some track keeps its media in this folder.
Result<bool> media_dir_exists(Database& db, const std::string& media_dir);

// flac, mp3, m4a and data_saver (Opus at 24 kbit/s); nothing for anything else.
std::optional<DownloadFormat> download_format(std::string_view name);

// A file name that may appear in a track's folder for the DASH player: the initialisation segment or
// a numbered media segment.
bool is_segment_name(std::string_view name);

// The title as a file name: characters that file systems or the header refuse become "_".
std::string attachment_name(std::string_view title, std::string_view extension);
// A Content-Disposition value for that name (ASCII form plus the UTF-8 form).
std::string attachment_disposition(const std::string& file_name);

}  // namespace orvel::catalogue
