// Songs, albums and artists as the Subsonic answers carry them, read with column lists that also
// give the acting user's own marks: starred (a song in their Liked Songs, an album starred, an artist
// followed) and play counts from their listens. Every query using these columns binds the user's id
// as ?100.
#pragma once

#include "catalogue/src/storage/sqlite.h"
#include "catalogue/src/subsonic/response.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orvel::catalogue::subsonic {

inline constexpr int kUserParam = 100;
inline constexpr const char* kLikedSongsName = "Liked Songs";

// SELECT <song columns> FROM tracks t JOIN albums al ON al.id = t.album_id
extern const std::string kSongSelect;
// SELECT <album columns> FROM albums al
extern const std::string kAlbumSelect;
// SELECT <artist columns> FROM artists a
extern const std::string kArtistSelect;

Json song_json(const Query& q);
Json album_json(const Query& q);
// `followed`: the user's followed artists (name key -> when).
Json artist_json(const Query& q, const std::map<std::string, std::int64_t>& followed);

Result<std::map<std::string, std::int64_t>> followed_artists(Database& db, std::int64_t user_id);

// Runs `sql` (binding the user as ?100 and `binds` from ?1 on) and collects one item per row.
struct Bind {
    std::optional<std::int64_t> number{};
    std::optional<std::string> text{};
};
Result<Json> collect(Database& db, const std::string& sql, std::int64_t user_id, const std::vector<Bind>& binds,
                     const std::function<Json(const Query&)>& item);

// The first column of every row of `sql` (bound as collect binds).
Result<std::vector<std::int64_t>> collect_ids(Database& db, const std::string& sql, std::int64_t user_id,
                                              const std::vector<Bind>& binds);
// One item per id, in order, from `sql` binding the id as ?1 (ids that no longer exist are left out).
Result<Json> items_by_id(Database& db, const std::string& sql, std::int64_t user_id,
                         const std::vector<std::int64_t>& ids, const std::function<Json(const Query&)>& item);

std::string iso_time(std::int64_t seconds);
// The id of the user's Liked Songs playlist, nothing when there is none.
Result<std::optional<std::int64_t>> liked_songs_playlist(Database& db, std::int64_t user_id);

}  // namespace orvel::catalogue::subsonic
