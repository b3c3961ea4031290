/*
 * Opens and configures SQLite connections and runs statements and transactions on them.
 * Database::query prepares a statement the first time it sees an SQL text, keeps it in the
 * connection's cache and lends it out as a Query, which is bound, stepped, read and then reset for
 * the next use. Handles are opened without SQLite's own locking, so a connection and everything
 * borrowed from it must stay with one thread at a time. Most failures come back as Result errors
 * carrying SQLite's message.
 */
#include "catalogue/src/storage/sqlite.h"

#include "catalogue/src/storage/text_functions.h"
#include "catalogue/src/storage/text_rank.h"

#include <sqlite3.h>

#include <mutex>

namespace orvel::catalogue {
namespace {

// SQLite's memory statistics count every allocation under one process-wide mutex, on which the
// request threads then queue; the catalogue never reads them. They can only be turned off before
// SQLite initialises, which the first connection does.
void turn_off_memory_statistics() {
    static std::once_flag once;
    // sqlite3_config is not thread-safe, and several threads may be opening their first connection
    // at once.
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

}  // namespace

Statement::~Statement() { sqlite3_finalize(stmt_); }

Query::~Query() {
    // A moved-from Query has a null statement and leaves the cleanup to its new holder. Without
    // the reset a half-read SELECT would keep its read snapshot open; a reset alone keeps the old
    // values bound, hence the clearing.
    if (stmt_) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

void Query::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Query& Query::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Query& Query::bind(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
    return *this;
}

Query& Query::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need not outlive this call.
    sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return *this;
}

Query& Query::bind_null(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

Result<bool> Query::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return make_error(sqlite3_errmsg(db_));
}

Result<void> Query::run() {
    for (;;) {
        auto row = step();
        if (!row) return row.error();
        if (!row.value()) return {};
    }
}

std::int64_t Query::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
double Query::real(int column) const { return sqlite3_column_double(stmt_, column); }
bool Query::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Query::text(int column) const {
    // The text is fetched before its length because fetching may convert the value to UTF-8 and
    // change the byte count. SQL NULL reads as an empty string; is_null() tells the two apart.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!data) return {};
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

Result<std::unique_ptr<Database>> Database::open(const std::string& path) {
    turn_off_memory_statistics();
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands back a handle even when opening fails. Owning it before the check
    // closes it on that path too, after its message has been read.
    std::unique_ptr<Database> db(new Database(raw));
    if (rc != SQLITE_OK)
        return make_error("failed to open database " + path + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory"));
    sqlite3_extended_result_codes(raw, 1);
    // A writer waits for another writer instead of failing at once.
    sqlite3_busy_timeout(raw, 10000);
    // Reads through a memory map of the file (up to SQLite's 2 GB limit) rather than a copy of every page
    // into each connection's small cache: at a million tracks a third of a search's time was that copying.
    if (auto r = db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; "
                          "PRAGMA mmap_size=2147418112;");
        !r)
        return wrap_error("failed to configure database", r.error());
    // SQL functions belong to one connection, so every newly opened one registers them again.
    if (auto r = register_text_rank(raw); !r) return wrap_error("failed to configure database", r.error());
    if (auto r = register_text_functions(raw); !r) return wrap_error("failed to configure database", r.error());
    return db;
}

Database::~Database() {
    // Statements are finalized before the close, which SQLite would otherwise put off until they
    // were gone; cache_ itself is destroyed only after this body.
    cache_.clear();
    sqlite3_close_v2(db_);
}

Result<void> Database::exec(std::string_view sql) {
    char* message = nullptr;
    std::string text(sql);
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string cause = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return make_error(cause);
    }
    return {};
}

Result<Query> Database::query(const std::string& sql) {
    // The exact SQL text is the key and nothing is evicted, so values should vary through
    // parameters. Two live Query objects for the same text share one statement, and stepping or
    // resetting one disturbs the other.
    auto it = cache_.find(sql);
    if (it == cache_.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                               nullptr) != SQLITE_OK)
            return make_error("failed to prepare statement: " + std::string(sqlite3_errmsg(db_)));
        it = cache_.emplace(sql, std::make_unique<Statement>(stmt)).first;
    }
    return Query(db_, it->second->get());
}

std::int64_t Database::last_insert_id() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }
std::string Database::last_error() const { return sqlite3_errmsg(db_); }

Result<Transaction> Transaction::begin(Database& db, TransactionKind kind) {
    // IMMEDIATE takes the write lock now, where the busy timeout applies. A plain BEGIN takes it
    // at the first write, which can fail without waiting if another writer committed after this
    // transaction's first read.
    auto r = db.exec(kind == TransactionKind::immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    if (!r) return wrap_error("failed to begin transaction", r.error());
    return Transaction(&db);
}

Transaction::~Transaction() {
    if (db_) (void)db_->exec("ROLLBACK");
}

Result<void> Transaction::commit() {
    auto r = db_->exec("COMMIT");
    // db_ stays set on failure, so the destructor still rolls back.
    if (!r) return wrap_error("failed to commit", r.error());
    db_ = nullptr;
    return {};
}

}  // namespace orvel::catalogue
