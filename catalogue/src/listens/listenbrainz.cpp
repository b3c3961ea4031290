/*
 * Moves queued listens from the database to a ListenBrainz server on one background thread. Each
 * pass of `run` asks `users_with_listens` who has something to send, calls `send_batch` once for
 * each user not in a pause, then sleeps until the next try is due or `wake` or `stop` is called.
 * `connect`, `disconnect` and `status` work through the database, so they share no queue state in
 * memory with the thread. The mutex guards just the two flags `stopping_` and `woken_`.
 */
#include "catalogue/src/listens/listenbrainz.h"

#include "catalogue/src/listens/http_post.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace orvel::catalogue {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// The longest sleep between passes. It also sets when the queue is read again after a failed read,
// as that leaves no user with a pause.
constexpr auto kIdleWait = std::chrono::seconds(30);
constexpr std::size_t kTokenEndShown = 4;

// The last few characters of a token, so the user can tell which one is saved: only for tokens long
// enough that they give little away, and only plain printable ones (never a cut character).
std::optional<std::string> token_end(const std::string& token) {
    // Four shown characters need a token of at least 16 bytes, so at most a quarter of it is
    // revealed.
    if (token.size() < kTokenEndShown * 4) return std::nullopt;
    auto end = token.substr(token.size() - kTokenEndShown);
    for (unsigned char c : end)
        if (c < 0x21 || c > 0x7e) return std::nullopt;
    return end;
}

void log_line(const std::string& line) { std::fputs(("listenbrainz: " + line + "\n").c_str(), stderr); }

}  // namespace

// An empty release name is left out instead of being sent as an empty string. An empty list would
// be labelled "import", but `send_batch` returns before it gets here without listens.
Json submission_body(const std::vector<QueuedListen>& listens) {
    Json payload = Json::array();
    for (const auto& listen : listens) {
        Json metadata{{"artist_name", listen.artist_name},
                      {"track_name", listen.track_name},
                      {"additional_info",
                       {{"duration_ms", listen.duration_ms},
                        {"media_player", "Orvel"},
                        {"submission_client", "Orvel catalogue"}}}};
        if (!listen.release_name.empty()) metadata["release_name"] = listen.release_name;
        payload.push_back(Json{{"listened_at", listen.listened_at}, {"track_metadata", metadata}});
    }
    return Json{{"listen_type", listens.size() == 1 ? "single" : "import"}, {"payload", payload}};
}

// Failure 1 gives 1 s, failure 4 gives 8 s and failure 9 gives 256 s; failure 10 would give 512 s
// and is cut to 300 s. The clamp makes a count of 0 wait 1 s as well and keeps the shift from
// being negative.
std::chrono::milliseconds retry_pause(int failures) {
    auto shift = std::clamp(failures - 1, 0, 20);
    auto pause = std::chrono::milliseconds(1000) * (std::int64_t{1} << std::min(shift, 9));
    return std::min<std::chrono::milliseconds>(pause, std::chrono::minutes(5));
}

// Trailing slashes are stripped because `send_batch` appends a path that begins with one.
ListenBrainzForwarder::ListenBrainzForwarder(ConnectionPool& pool, TokenSeal seal, std::string server_url)
    : pool_(pool), seal_(std::move(seal)), server_url_(std::move(server_url)) {
    while (!server_url_.empty() && server_url_.back() == '/') server_url_.pop_back();
}

// Destroying a `std::thread` that is still joinable ends the process, so the thread is joined here
// if `stop` was not called before.
ListenBrainzForwarder::~ListenBrainzForwarder() { stop(); }

// Call it once: assigning over a running thread would end the process, and `stopping_` is never
// cleared, so a thread started after `stop` returns at once.
void ListenBrainzForwarder::start() {
    thread_ = std::thread([this] { run(); });
}

// Waits for a send in progress, since the flag is looked at between users and not during a
// request. A second call finds nothing to join.
void ListenBrainzForwarder::stop() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// The flag is needed besides the notification: when the thread is busy sending, nobody is waiting,
// and the flag makes its next wait end at once.
void ListenBrainzForwarder::wake() {
    {
        std::lock_guard lock(mu_);
        woken_ = true;
    }
    changed_.notify_all();
}

// The join leaves out users without an account, and `refused_at` those whose token was refused.
// The user with the oldest waiting row comes first.
Result<std::vector<std::int64_t>> ListenBrainzForwarder::users_with_listens() {
    auto db = pool_.acquire();
    if (!db) return db.error();
    auto q = (*db)->query(
        "SELECT q.user_id FROM listenbrainz_queue q JOIN listenbrainz_accounts a ON a.user_id = q.user_id WHERE "
        "a.refused_at IS NULL GROUP BY q.user_id ORDER BY MIN(q.id)");
    if (!q) return q.error();
    std::vector<std::int64_t> users;
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return users;
        users.push_back(q->int64(0));
    }
}

void ListenBrainzForwarder::run() {
    for (;;) {
        {
            std::lock_guard lock(mu_);
            if (stopping_) return;
            // Cleared before the queue is read, not after: a listen queued during the pass sets it
            // again, so the wait at the end returns immediately instead of missing it.
            woken_ = false;
        }
        auto next_try = Clock::now() + kIdleWait;
        auto users = users_with_listens();
        if (!users) log_line("failed to read the queue: " + users.error().message);
        for (auto user : users ? users.value() : std::vector<std::int64_t>{}) {
            // Creates an entry on first use, with `until` at the clock's epoch, so a new user is
            // tried right away. Only this thread touches the map, so it needs no lock.
            auto& pause = pauses_[user];
            if (pause.until > Clock::now()) {
                // A user in a pause does not hold up the others; the earliest end of a pause
                // shortens the sleep.
                next_try = std::min(next_try, pause.until);
                continue;
            }
            if (send_batch(user)) {
                pause = Pause{};
                // A user gets one batch per pass, so a long queue is shared out fairly: the wait
                // below ends at once and the next pass goes on. This stops when
                // `users_with_listens` has nobody left.
                next_try = Clock::now();  // more may be waiting
            } else {
                ++pause.failures;
                pause.until = Clock::now() + retry_pause(pause.failures);
                next_try = std::min(next_try, pause.until);
            }
            // Checked after each user, so stopping does not have to wait for the whole list.
            std::lock_guard lock(mu_);
            if (stopping_) return;
        }
        std::unique_lock lock(mu_);
        // The predicate is tested before sleeping, so a flag set during the pass is not lost.
        // Waking starts a new pass but does not cut short a user's pause.
        changed_.wait_until(lock, next_try, [this] { return stopping_ || woken_; });
    }
}

// Keeps the reason in the account row, where `status` reads it and `connect` clears it. The queued
// listens stay, to be sent once a new token is saved.
void ListenBrainzForwarder::refuse(std::int64_t user_id, const std::string& why) {
    log_line("user " + std::to_string(user_id) + ": " + why);
    auto db = pool_.acquire();
    if (!db) return log_line(db.error().message);
    auto q = (*db)->query("UPDATE listenbrainz_accounts SET refused_at = ?2, refusal = ?3 WHERE user_id = ?1");
    if (!q) return log_line(q.error().message);
    q->bind(1, user_id).bind(2, static_cast<std::int64_t>(std::time(nullptr))).bind(3, why);
    if (auto r = q->run(); !r) log_line(r.error().message);
}

// True means no retry pause is needed: the batch was taken, there was nothing to send, or the
// token was refused. On false the queue is left as it was and `run` lengthens the pause.
bool ListenBrainzForwarder::send_batch(std::int64_t user_id) {
    std::vector<QueuedListen> batch;
    // The batch and the token are read in a block of their own, so no pooled connection is held
    // during the request, which may take up to 15 seconds.
    std::string sealed;
    {
        auto db = pool_.acquire();
        if (!db) return log_line(db.error().message), false;
        auto account = (*db)->query("SELECT sealed_token FROM listenbrainz_accounts WHERE user_id = ?1");
        if (!account) return log_line(account.error().message), false;
        account->bind(1, user_id);
        auto found = account->step();
        if (!found || !found.value()) return false;
        sealed = account->text(0);
        account->reset();
        auto q = (*db)->query(
            "SELECT id, listened_at, track_name, artist_name, release_name, duration_ms FROM listenbrainz_queue WHERE "
            "user_id = ?1 ORDER BY id LIMIT ?2");
        if (!q) return log_line(q.error().message), false;
        q->bind(1, user_id).bind(2, kListensPerBatch);
        for (;;) {
            auto row = q->step();
            if (!row) return log_line(row.error().message), false;
            if (!row.value()) break;
            batch.push_back({q->int64(0), q->int64(1), q->text(2), q->text(3), q->text(4), q->int64(5)});
        }
    }
    if (batch.empty()) return true;
    // Fails, for example, when the key file was replaced after the token was saved. Trying again
    // cannot help, so this counts as a refusal.
    auto token = seal_.unseal(sealed);
    if (!token) {
        refuse(user_id, "The stored token could not be read; enter it again");
        return true;
    }
    auto answer = post_json(server_url_ + "/1/submit-listens", "Token " + *token, submission_body(batch).dump());
    if (!answer) {
        log_line("failed to reach " + server_url_ + ": " + answer.error().message);
        return false;
    }
    if (answer->status == 401 || answer->status == 403) {
        // With exceptions off, a body that is not JSON gives a discarded value, which is not an
        // object, so the general message is used alone.
        auto reply = Json::parse(answer->body, nullptr, false);
        std::string message = "ListenBrainz refused the token";
        if (reply.is_object() && reply.contains("error") && reply["error"].is_string())
            message += ": " + reply["error"].get<std::string>();
        refuse(user_id, message);
        return true;
    }
    // Only 200 counts as taken; for any other status left here the same rows are read and sent
    // again after the pause.
    if (answer->status != 200) {
        log_line("the service answered " + std::to_string(answer->status) + "; trying again later");
        return false;
    }
    auto db = pool_.acquire();
    if (!db) return log_line(db.error().message), false;
    // The batch was read in id order from the lowest, so its last id bounds it: for ids 3, 5 and 9
    // this deletes up to 9, and a row 12 queued during the request stays. If the delete fails, the
    // batch is sent again.
    auto done = (*db)->query("DELETE FROM listenbrainz_queue WHERE user_id = ?1 AND id <= ?2");
    if (!done) return log_line(done.error().message), false;
    done->bind(1, user_id).bind(2, batch.back().id);
    if (auto r = done->run(); !r) return log_line(r.error().message), false;
    return true;
}

Result<Json> ListenBrainzForwarder::status(std::int64_t user_id) {
    auto db = pool_.acquire();
    if (!db) return db.error();
    // Without an account row this gives no result, and the reply keeps its defaults, with `queued`
    // at 0.
    auto q = (*db)->query(
        "SELECT refused_at, refusal, (SELECT COUNT(*) FROM listenbrainz_queue WHERE user_id = ?1), sealed_token "
        "FROM listenbrainz_accounts WHERE user_id = ?1");
    if (!q) return q.error();
    q->bind(1, user_id);
    auto row = q->step();
    if (!row) return row.error();
    Json reply{
        {"connected", row.value()}, {"refused", false}, {"refusal", nullptr}, {"server", server_url_}, {"queued", 0}};
    if (row.value()) {
        reply["refused"] = !q->is_null(0);
        if (!q->is_null(1)) reply["refusal"] = q->text(1);
        reply["queued"] = q->int64(2);
        // `tokenEnd` is simply missing when the token cannot be unsealed or `token_end` will not
        // show it.
        if (auto token = seal_.unseal(q->text(3))) {
            if (auto end = token_end(*token)) reply["tokenEnd"] = *end;
        }
    }
    return reply;
}

Result<void> ListenBrainzForwarder::connect(std::int64_t user_id, const std::string& token) {
    {
        auto db = pool_.acquire();
        if (!db) return db.error();
        // Clearing `refused_at` puts the user back into `users_with_listens`, so listens kept
        // during the refusal go out with the new token.
        auto q = (*db)->query(
            "INSERT INTO listenbrainz_accounts (user_id, sealed_token) VALUES (?1, ?2) ON CONFLICT (user_id) DO UPDATE "
            "SET sealed_token = ?2, refused_at = NULL, refusal = NULL");
        if (!q) return q.error();
        q->bind(1, user_id).bind(2, seal_.seal(token));
        if (auto r = q->run(); !r) return wrap_error("failed to keep the ListenBrainz token", r.error());
    }
    wake();
    return {};
}

Result<void> ListenBrainzForwarder::disconnect(std::int64_t user_id) {
    auto db = pool_.acquire();
    if (!db) return db.error();
    // Both deletes are one write, so `record`, which checks the account inside its own immediate
    // transaction, cannot queue a listen between them that would outlive the account.
    auto tx = Transaction::begin(**db, TransactionKind::immediate);
    if (!tx) return tx.error();
    for (const char* sql : {"DELETE FROM listenbrainz_accounts WHERE user_id = ?1",
                            "DELETE FROM listenbrainz_queue WHERE user_id = ?1"}) {
        auto q = (*db)->query(sql);
        if (!q) return q.error();
        q->bind(1, user_id);
        if (auto r = q->run(); !r) return wrap_error("failed to forget the ListenBrainz token", r.error());
    }
    return tx->commit();
}

}  // namespace orvel::catalogue
