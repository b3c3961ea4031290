// A user's listening history on the server: one row per listen, from the page (once per play) and from
// Subsonic scrobbles. A listen of a user who has connected ListenBrainz is also queued, in the same
// write, for the forwarder.
#pragma once

#include "catalogue/src/storage/pool.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel::catalogue {

enum class ListenResult { recorded, repeated, unknown_track };

class ListenRecorder {
public:
    explicit ListenRecorder(ConnectionPool& pool) : pool_(pool) {}
    // Called after a listen was queued for forwarding.
    void on_queued(std::function<void()> wake) { wake_ = std::move(wake); }

    // `play_key`: the client's name for one play; a second listen with the same key is `repeated`.
    Result<ListenResult> record(std::int64_t user_id, std::int64_t track_id, std::int64_t listened_at,
                                const std::optional<std::string>& play_key);

private:
    ConnectionPool& pool_;
    std::function<void()> wake_;
};

// The user's most recently listened tracks, newest first, each once.
Result<std::vector<std::int64_t>> recent_listens(Database& db, std::int64_t user_id, int limit);
// The user's most played tracks: ids with their play counts, most first.
Result<std::vector<std::pair<std::int64_t, std::int64_t>>> most_played(Database& db, std::int64_t user_id, int limit);

}  // namespace orvel::catalogue
