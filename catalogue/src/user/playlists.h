// Server playlists of one user. Every operation names the acting user; a playlist of someone else
// is treated exactly like one that does not exist.
#pragma once

#include "catalogue/src/storage/sqlite.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orvel::catalogue {

struct StoredSong {
    std::string video_id;
    std::string title;
    std::string thumbnail;
    std::string artist;
    std::string duration;
};

struct PlaylistChange {
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> image;
};

enum class SongChange { done, unchanged, no_playlist };

class PlaylistStore {
public:
    explicit PlaylistStore(Database& db) : db_(db) {}

    // {playlists: [records]} in creation order.
    Result<nlohmann::json> list(std::int64_t user_id);
    Result<std::optional<nlohmann::json>> get(std::int64_t user_id, std::int64_t playlist_id);
    Result<nlohmann::json> create(std::int64_t user_id, const std::string& name);
    Result<std::optional<nlohmann::json>> update(std::int64_t user_id, std::int64_t playlist_id,
                                                 const PlaylistChange& change);
    Result<bool> remove(std::int64_t user_id, std::int64_t playlist_id);
    // Appends a song; a song already in the playlist stays where it is (unchanged).
    Result<SongChange> add_song(std::int64_t user_id, std::int64_t playlist_id, const StoredSong& song);
    Result<SongChange> remove_song(std::int64_t user_id, std::int64_t playlist_id, const std::string& video_id);

private:
    Result<bool> owns(std::int64_t user_id, std::int64_t playlist_id);
    Result<nlohmann::json> songs_of(std::int64_t playlist_id);

    Database& db_;
};

}  // namespace orvel::catalogue
