// What each user's clients said they are playing (scrobble with submission=false), kept in memory for
// getNowPlaying; an entry is dropped once the track would have ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvel::catalogue::subsonic {

struct PlayingEntry {
    std::int64_t user_id = 0;
    std::string user_name;
    std::int64_t track_id = 0;
    std::string client;
    std::chrono::steady_clock::time_point since;
    std::chrono::steady_clock::time_point until;
};

class NowPlaying {
public:
    void set(PlayingEntry entry);
    std::vector<PlayingEntry> current();

private:
    std::mutex mu_;
    std::map<std::pair<std::int64_t, std::string>, PlayingEntry> entries_;  // by user and client
};

}  // namespace orvel::catalogue::subsonic
