// The songs a user has saved for offline listening: recorded when the offline download is served,
// listed and removed by the page.
#pragma once

#include "catalogue/src/storage/sqlite.h"

#include <nlohmann/json.hpp>

#include <string>

namespace orvel::catalogue {

struct OfflineSong {
    std::string video_id;
    std::string title;
    std::string artist;
    std::string thumbnail;
    std::string duration;
    std::string format;
    std::int64_t file_size = 0;
};

class OfflineSongStore {
public:
    explicit OfflineSongStore(Database& db) : db_(db) {}

    // {songs: [...]}, oldest first.
    Result<nlohmann::json> list(std::int64_t user_id);
    Result<void> record(std::int64_t user_id, const OfflineSong& song);
    // False when the song was not in the list.
    Result<bool> remove(std::int64_t user_id, const std::string& video_id);

private:
    Database& db_;
};

}  // namespace orvel::catalogue
