// The artists a user follows, by display name; names that differ only in case and surrounding
// blanks are the same artist.
#pragma once

#include "catalogue/src/storage/sqlite.h"

#include <string>
#include <vector>

namespace orvel::catalogue {

class FollowStore {
public:
    explicit FollowStore(Database& db) : db_(db) {}

    // In the order they were followed.
    Result<std::vector<std::string>> followed(std::int64_t user_id);
    // False when the artist was already followed.
    Result<bool> follow(std::int64_t user_id, const std::string& name);
    // False when the artist was not followed.
    Result<bool> unfollow(std::int64_t user_id, const std::string& name);

private:
    Database& db_;
};

// The comparison key of an artist name: trimmed and lower-cased.
std::string artist_name_key(std::string_view name);

}  // namespace orvel::catalogue
