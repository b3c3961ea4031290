// Forwarding listens to ListenBrainz: each user's queued listens (listenbrainz_queue, on disk) are sent
// oldest first, a batch at a time, by one background thread. A batch leaves the queue only once the
// service has taken it; while the service cannot be reached it is tried again with growing pauses, and
// a refused token stops that user's sending (the page shows it) until a new token is given.
#pragma once

#include "catalogue/src/listens/token_seal.h"
#include "catalogue/src/storage/pool.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvel::catalogue {

inline constexpr const char* kDefaultListenBrainzUrl = "https://api.listenbrainz.org";
inline constexpr int kListensPerBatch = 100;
inline constexpr std::size_t kLongestToken = 256;

struct QueuedListen {
    std::int64_t id = 0;
    std::int64_t listened_at = 0;
    std::string track_name;
    std::string artist_name;
    std::string release_name;
    std::int64_t duration_ms = 0;
};

// The submit-listens body for `listens` (one: "single", more: "import").
nlohmann::json submission_body(const std::vector<QueuedListen>& listens);
// The pause before the next try after `failures` failed tries in a row: 1 s doubling to 5 minutes.
std::chrono::milliseconds retry_pause(int failures);

class ListenBrainzForwarder {
public:
    ListenBrainzForwarder(ConnectionPool& pool, TokenSeal seal, std::string server_url);
    ~ListenBrainzForwarder();
    ListenBrainzForwarder(const ListenBrainzForwarder&) = delete;
    ListenBrainzForwarder& operator=(const ListenBrainzForwarder&) = delete;

    void start();
    void stop();
    // Something was queued.
    void wake();

    // The user's connection as the page shows it: {connected, refused, refusal, server, queued}.
    Result<nlohmann::json> status(std::int64_t user_id);
    // Keeps the token (sealed) and clears an earlier refusal; listens from now on are queued.
    Result<void> connect(std::int64_t user_id, const std::string& token);
    // Forgets the token and the user's queue.
    Result<void> disconnect(std::int64_t user_id);

private:
    struct Pause {
        int failures = 0;
        std::chrono::steady_clock::time_point until;
    };
    void run();
    // Sends one batch of the user's; false when it failed for a reason worth trying again.
    bool send_batch(std::int64_t user_id);
    Result<std::vector<std::int64_t>> users_with_listens();
    void refuse(std::int64_t user_id, const std::string& why);

    ConnectionPool& pool_;
    TokenSeal seal_;
    std::string server_url_;
    std::mutex mu_;
    std::condition_variable changed_;
    bool stopping_ = false;
    bool woken_ = false;
    std::map<std::int64_t, Pause> pauses_;  // the thread's own
    std::thread thread_;
};

}  // namespace orvel::catalogue
