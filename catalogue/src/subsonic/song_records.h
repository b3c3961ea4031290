// A catalogue song as a playlist keeps it (id, title, artwork address, artist, duration text).
#pragma once

#include "catalogue/src/storage/sqlite.h"
#include "catalogue/src/user/playlists.h"

#include <optional>
#include <string>

namespace orvel::catalogue::subsonic {

// Nothing when the id names no song.
Result<std::optional<StoredSong>> stored_song(Database& db, const std::string& image_base, const std::string& id);

}  // namespace orvel::catalogue::subsonic
