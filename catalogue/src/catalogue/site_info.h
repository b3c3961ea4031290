// Records of the service itself: changelog text, donation total and app version, and the playlists
// of the outside streaming service that can be imported.
#pragma once

#include "catalogue/src/storage/sqlite.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace orvel::catalogue {

Result<std::optional<std::string>> site_record(Database& db, const std::string& key);

// {name, tracks: [{name, artists, albumImage}]} of an importable playlist, by its address; the query
// part, the fragment and a trailing slash of the address do not matter.
Result<std::optional<nlohmann::json>> importable_playlist(Database& db, const std::string& address);

}  // namespace orvel::catalogue
