// What the library's lists are read by, kept beside the catalogue tables: the ordering keys and index
// letters of artists and releases (browse_keys.h), compilations by their album artist, each release's
// genres (those of its tracks) and each genre's counts.
#pragma once

#include "catalogue/src/storage/sqlite.h"

#include <string_view>

namespace orvel::catalogue {

// The album artist that marks a compilation when the tags name no one.
inline constexpr std::string_view kVariousArtists = "Various Artists";

// Brings the browse keys and counts up to date with the catalogue tables; run after the tracks or
// releases changed (an import, a load), inside the caller's transaction if it has one.
Result<void> rebuild_browse_index(Database& db);

// True when some artist or release has no ordering key yet (a catalogue from before they existed).
Result<bool> browse_index_missing(Database& db);

}  // namespace orvel::catalogue
