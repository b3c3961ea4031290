// The catalogue side of an import: which source files it knows, storing one imported track (new or
// changed) in one transaction, removing tracks whose files are gone, and tidying releases, artists
// and the search index afterwards.
#pragma once

#include "catalogue/src/media/stream_encoder.h"
#include "catalogue/src/storage/sqlite.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvel::catalogue {

struct SourceRecord {
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t track_id = 0;
    std::string media_dir;
};

struct ImportedTrack {
    std::string source_path;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::string title;
    std::vector<std::string> artists;            // at least one
    std::vector<std::string> artist_sort_names;  // by position in `artists`; missing or empty: none
    std::vector<std::string> artist_musicbrainz_ids;
    std::string album;
    std::string album_sort;
    std::vector<std::string> album_artists;  // at least one
    std::vector<std::string> album_artist_sort_names;
    std::vector<std::string> album_artist_musicbrainz_ids;
    bool compilation = false;
    std::string release_type;  // album, ep or single when the tags say; empty: by track count
    std::string musicbrainz_track_id;
    std::string musicbrainz_album_id;
    int track_number = 0;
    int disc_number = 1;
    std::string disc_subtitle;
    std::optional<int> year;
    std::vector<std::string> genres;
    std::int64_t duration_ms = 0;
    std::string lyrics;                      // timed (.lrc) or plain; empty for none
    std::optional<std::string> cover_image;  // image id
    std::string media_dir;
    StreamCodec codec = StreamCodec::flac;
    Loudness loudness;
};

class ImportStore {
public:
    explicit ImportStore(Database& db) : db_(db) {}

    // Every source file the catalogue holds a track of, by path.
    Result<std::map<std::string, SourceRecord>> known_sources();
    // Adds the track, or replaces the one made from the same source file (keeping its id, so
    // playlists that hold it still do). Answers the media folder the track used before, if any.
    Result<std::optional<std::string>> store(const ImportedTrack& track);
    // Removes the tracks of these source files, and their songs from playlists.
    Result<int> remove(const std::vector<std::string>& paths);
    // Drops releases and artists left without tracks, sets each imported release's kind by its track
    // count (1 single, 2 EP, more an album) unless its tags named it, and rebuilds the search and
    // browse indexes.
    Result<void> tidy();
    // Media folders that some track uses.
    Result<std::set<std::string>> media_in_use();

    // An image already made from the same source (by content hash), or nothing.
    Result<std::optional<std::string>> image_by_source(const std::string& source_hash);
    Result<void> add_image(const std::string& id, const std::string& file, const std::string& source_hash);

private:
    Result<std::int64_t> artist_id(const std::string& name, const std::string& sort_name = {},
                                   const std::string& musicbrainz_id = {});
    Result<std::int64_t> genre_id(const std::string& name);
    Result<std::int64_t> album_id(const ImportedTrack& track);

    Database& db_;
};

}  // namespace orvel::catalogue
