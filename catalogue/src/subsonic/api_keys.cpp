/*
 * Lists, creates, revokes and looks up users' API keys. A new key is generated here and stored
 * only as a digest; a presented key is digested the same way and matched against that column, so
 * the plain key leaves this code just once, in the result of create. All calls go through the one
 * borrowed connection and its cached statements.
 */
#include "catalogue/src/subsonic/api_keys.h"

#include <ctime>

namespace orvel::catalogue {
namespace {

using Json = nlohmann::json;

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Reads columns by position, in the order of list()'s SELECT. create() builds the same object by
// hand, so the two must change together.
Json key_json(const Query& q) {
    return Json{{"id", std::to_string(q.int64(0))},
                {"name", q.text(1)},
                {"createdAt", q.int64(2)},
                {"lastUsedAt", q.is_null(3) ? Json(nullptr) : Json(q.int64(3))}};
}

}  // namespace

Result<Json> ApiKeyStore::list(std::int64_t user_id) {
    auto q = db_.query("SELECT id, name, created_at, last_used_at FROM api_keys WHERE user_id = ?1 ORDER BY id");
    if (!q) return q.error();
    q->bind(1, user_id);
    Json keys = Json::array();
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) break;
        keys.push_back(key_json(*q));
    }
    return Json{{"keys", keys}};
}

Result<std::optional<NewApiKey>> ApiKeyStore::create(std::int64_t user_id, const std::string& name) {
    // The write lock is taken before counting. Otherwise two simultaneous calls could both count
    // 49 keys and both insert, leaving 51.
    auto tx = Transaction::begin(db_, TransactionKind::immediate);
    if (!tx) return tx.error();
    auto count = db_.query("SELECT COUNT(*) FROM api_keys WHERE user_id = ?1");
    if (!count) return count.error();
    count->bind(1, user_id);
    if (auto row = count->step(); !row) return row.error();
    // Returning here drops the transaction, which rolls back with nothing written.
    if (count->int64(0) >= kMostKeysPerUser) return std::optional<NewApiKey>();
    // Only one step was taken, so the SELECT is still open; this ends it before the commit.
    count->reset();
    auto key = new_session_token();
    auto created = now_seconds();
    auto q = db_.query("INSERT INTO api_keys (user_id, name, key_hash, created_at) VALUES (?1, ?2, ?3, ?4)");
    if (!q) return q.error();
    q->bind(1, user_id).bind(2, name).bind(3, session_token_digest(key)).bind(4, created);
    if (auto r = q->run(); !r) return wrap_error("failed to store an API key", r.error());
    // Read before anything else can insert on this connection.
    auto id = db_.last_insert_id();
    if (auto r = tx->commit(); !r) return r.error();
    Json record{{"id", std::to_string(id)}, {"name", name}, {"createdAt", created}, {"lastUsedAt", nullptr}};
    return std::optional<NewApiKey>(NewApiKey{record, key});
}

Result<bool> ApiKeyStore::revoke(std::int64_t user_id, std::int64_t key_id) {
    // Matching the user as well keeps one user from revoking another's key; such an id gives
    // false, just like an unknown one.
    auto q = db_.query("DELETE FROM api_keys WHERE id = ?1 AND user_id = ?2");
    if (!q) return q.error();
    q->bind(1, key_id).bind(2, user_id);
    if (auto r = q->run(); !r) return wrap_error("failed to revoke an API key", r.error());
    return db_.changes() > 0;
}

Result<std::optional<User>> ApiKeyStore::user_for_key(const std::string& key) {
    // Empty keys and those over 2048 bytes count as unknown, without hashing or a query.
    if (key.empty() || key.size() > 2048) return std::optional<User>();
    auto digest = session_token_digest(key);
    auto q = db_.query(
        "SELECT u.id, u.name, k.last_used_at FROM api_keys k JOIN users u ON u.id = k.user_id WHERE k.key_hash = ?1");
    if (!q) return q.error();
    q->bind(1, digest);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<User>();
    User user{q->int64(0), q->text(1)};
    auto last_used = q->is_null(2) ? 0 : q->int64(2);
    // The row's values are already copied out. Ending the SELECT releases its read snapshot, so
    // the UPDATE below does not start from an old one.
    q->reset();
    // "Last used" to the minute is enough; a write per request would queue every call on the write lock.
    auto now = now_seconds();
    // A key never used counts as last used at 0, so its first use is recorded. After a mark at
    // 1000, a call at 1059 writes nothing and one at 1060 does.
    if (now - last_used >= 60) {
        auto touch = db_.query("UPDATE api_keys SET last_used_at = ?2 WHERE key_hash = ?1");
        if (!touch) return touch.error();
        touch->bind(1, digest).bind(2, now);
        if (auto r = touch->run(); !r) return wrap_error("failed to mark an API key used", r.error());
    }
    return std::optional<User>(user);
}

}  // namespace orvel::catalogue
