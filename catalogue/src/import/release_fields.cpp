#include "catalogue/src/import/release_fields.h"

#include "catalogue/src/catalogue/browse_index.h"
#include "catalogue/src/import/disc_folder.h"
#include "common/text/ascii.h"

#include <filesystem>

namespace orvel::catalogue {

namespace fs = std::filesystem;

void release_fields_from_tags(ImportedTrack& track, const SourceTags& tags) {
    track.title = tags.title.empty() ? fs::path(track.source_path).stem().string() : tags.title;
    track.artists = tags.artists;
    if (track.artists.empty())
        track.artists.push_back(tags.album_artists.empty() ? "Unknown artist" : tags.album_artists.front());
    track.artist_sort_names = tags.artist_sort_names;
    track.artist_musicbrainz_ids = tags.musicbrainz_artist_ids;
    track.compilation = tags.compilation;
    track.album_artists = tags.album_artists;
    track.album_artist_sort_names = tags.album_artist_sort_names;
    track.album_artist_musicbrainz_ids = tags.musicbrainz_album_artist_ids;
    // A compilation without an album artist is filed under Various Artists, as one release; an
    // album artist of that name marks a compilation.
    if (track.album_artists.empty() && track.compilation) track.album_artists = {std::string(kVariousArtists)};
    if (track.album_artists.size() == 1 && iequals(track.album_artists.front(), kVariousArtists))
        track.compilation = true;
    if (track.album_artists.empty()) {
        track.album_artists = {track.artists.front()};
        if (!track.artist_sort_names.empty()) track.album_artist_sort_names = {track.artist_sort_names.front()};
    }
    // A track without an album tag is a release of its own.
    track.album = tags.album.empty() ? track.title : tags.album;
    track.album_sort = tags.album_sort;
    track.release_type = tags.release_type;
    track.musicbrainz_track_id = tags.musicbrainz_track_id;
    track.musicbrainz_album_id = tags.musicbrainz_album_id;
    track.track_number = tags.track_number;
    // A disc folder ("CD2", "Disc 2 - Live") gives what the tags leave out.
    auto disc_folder = disc_folder_of(fs::path(track.source_path).parent_path().filename().string());
    track.disc_number = tags.disc_number > 0 ? tags.disc_number : disc_folder ? disc_folder->number : 1;
    track.disc_subtitle = !tags.disc_subtitle.empty()                               ? tags.disc_subtitle
                          : disc_folder && disc_folder->number == track.disc_number ? disc_folder->subtitle
                                                                                    : "";
    track.year = tags.year;
    track.genres = tags.genres;
}

}  // namespace orvel::catalogue
