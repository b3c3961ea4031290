/*
 * Lends connections, opening them lazily up to max_ and reusing idle ones from the back of the
 * list. acquire() takes a share under the mutex, and the lease's destructor returns it through
 * give_back(), so the pool must outlive its leases.
 */
#include "catalogue/src/storage/pool.h"

namespace orvel::catalogue {

PooledConnection::~PooledConnection() {
    if (db_) pool_->give_back(std::move(db_), use_);
}

Result<PooledConnection> ConnectionPool::acquire(PoolUse use) {
    std::unique_lock lock(mu_);
    bool search = use == PoolUse::search;
    available_.wait(lock, [&] { return (!idle_.empty() || open_ < max_) && (!search || searching_ < search_limit()); });
    if (search) ++searching_;
    if (!idle_.empty()) {
        auto db = std::move(idle_.back());
        idle_.pop_back();
        return PooledConnection(this, std::move(db), use);
    }
    // Counting the connection before unlocking reserves its place, so others cannot exceed max_
    // while the slow open runs; a failed open returns the place.
    ++open_;
    lock.unlock();
    auto db = Database::open(path_);
    if (!db) {
        std::lock_guard relock(mu_);
        --open_;
        if (search) --searching_;
        available_.notify_all();
        return db.error();
    }
    return PooledConnection(this, std::move(db).value(), use);
}

void ConnectionPool::give_back(std::unique_ptr<Database> db, PoolUse use) {
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(db));
    if (use == PoolUse::search) --searching_;
    // Waiters differ (searches wait for a search share, others for any connection): wake them all.
    available_.notify_all();
}

}  // namespace orvel::catalogue
