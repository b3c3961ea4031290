/*
 * Keeps one entry per user and client behind one mutex; entries past their end are dropped only
 * when the list is read.
 */
#include "catalogue/src/subsonic/now_playing.h"

namespace orvel::catalogue::subsonic {

void NowPlaying::set(PlayingEntry entry) {
    std::lock_guard lock(mu_);
    // The key copies the client name first, because the next line moves the entry away.
    auto key = std::pair{entry.user_id, entry.client};
    entries_[key] = std::move(entry);
}

std::vector<PlayingEntry> NowPlaying::current() {
    std::lock_guard lock(mu_);
    auto now = std::chrono::steady_clock::now();
    std::vector<PlayingEntry> list;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.until < now) {
            it = entries_.erase(it);
        } else {
            list.push_back(it->second);
            ++it;
        }
    }
    return list;
}

}  // namespace orvel::catalogue::subsonic
