// The library's lists, one page at a time: artists by sort name with the A to Z index, releases in
// five orders with filters, and genres. Each order is total (it ends on the row id), so a page is
// continued from the key of its last row (keyset paging): a page costs the same at the start of the
// list and deep inside it, and rows added meanwhile neither repeat nor push others out.
#pragma once

#include "catalogue/src/storage/sqlite.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel::catalogue {

struct ArtistKey {
    std::string sort_key;
    std::int64_t id = 0;
};

struct ArtistEntry {
    std::int64_t id = 0;
    std::string name;
    std::string sort_name;  // empty when the tags give none
    std::string letter;
    std::optional<std::string> image_id;
    std::optional<std::string> musicbrainz_id;
    std::int64_t album_count = 0;  // releases under the artist's name
    std::int64_t track_count = 0;  // tracks that name the artist
    ArtistKey key;
};

struct IndexLetter {
    std::string letter;
    std::int64_t count = 0;
    ArtistKey start;  // a list continued from here begins at the letter's first artist
};

enum class AlbumOrder { name, artist, year, added, played };
enum class ReleaseType { album, ep, single, compilation };

// "name", "artist", "year", "added", "played"; nothing for anything else.
std::optional<AlbumOrder> album_order_named(std::string_view name);
std::optional<ReleaseType> release_type_named(std::string_view name);
const char* release_type_name(ReleaseType type);

struct AlbumFilter {
    std::optional<std::int64_t> genre_id;
    std::optional<int> year_from;  // inclusive; releases of unknown year fall outside any range
    std::optional<int> year_to;
    std::optional<ReleaseType> type;
};

// The values a release is ordered by; each order reads the ones it needs.
struct AlbumKey {
    std::string title_key;
    std::string artist_key;
    std::int64_t year_key = 0;
    std::int64_t added_at = 0;
    std::int64_t play_count = 0;
    std::int64_t id = 0;
};

struct AlbumEntry {
    std::int64_t id = 0;
    std::string title;
    std::string artist;
    std::optional<std::int64_t> year;
    std::optional<std::string> cover_id;
    std::string type;  // album, ep, single or compilation
    std::int64_t track_count = 0;
    std::vector<std::string> genres;
    std::optional<std::string> musicbrainz_id;
    AlbumKey key;
};

struct GenreEntry {
    std::int64_t id = 0;
    std::string name;
    std::int64_t album_count = 0;
    std::int64_t track_count = 0;
};

template <typename Entry>
struct ListPage {
    std::vector<Entry> items;
    bool more = false;  // rows follow the last one
};

// Artists by sort key, after `after` when given.
Result<ListPage<ArtistEntry>> list_artists(Database& db, const std::optional<ArtistKey>& after, int limit);
// Letters under which artists are filed, in list order ("#" first), with their counts.
Result<std::vector<IndexLetter>> artist_index(Database& db);
Result<std::int64_t> artist_total(Database& db);

// Releases in `order` that pass `filter`: name A to Z; artist A to Z (an artist's releases oldest
// first); year newest first (unknown last); date added newest first; most played first.
Result<ListPage<AlbumEntry>> list_albums(Database& db, AlbumOrder order, const AlbumFilter& filter,
                                         const std::optional<AlbumKey>& after, int limit);
Result<std::int64_t> count_albums(Database& db, const AlbumFilter& filter);

// Genres by name (case ignored), after the genre named `after` when given.
Result<ListPage<GenreEntry>> list_genres(Database& db, const std::optional<std::string>& after, int limit);
// The genre of that name (case ignored), or nothing.
Result<std::optional<GenreEntry>> genre_named(Database& db, std::string_view name);

// One more play of a track, counted for it and its release (the most-played order).
Result<void> count_play(Database& db, std::int64_t track_id);

}  // namespace orvel::catalogue
