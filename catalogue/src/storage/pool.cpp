#include "catalogue/src/storage/pool.h"

namespace orvel::catalogue {

PooledConnection::~PooledConnection() {
    if (db_) pool_->give_back(std::move(db_), use_);
}

Result<PooledConnection> ConnectionPool::acquire(PoolUse use) {
    std::unique_lock lock(mu_);
    bool search = use == PoolUse::search;
    auto ready = [&] { return (!idle_.empty() || open_ < max_) && (!search || searching_ < search_limit()); };
    (search ? search_available_ : available_).wait(lock, ready);
    if (search) ++searching_;
    if (!idle_.empty()) {
        auto db = std::move(idle_.back());
        idle_.pop_back();
        return PooledConnection(this, std::move(db), use);
    }
    ++open_;
    lock.unlock();
    auto db = Database::open(path_);
    if (!db) {
        std::lock_guard relock(mu_);
        --open_;
        if (search) --searching_;
        available_.notify_one();
        search_available_.notify_one();
        return db.error();
    }
    return PooledConnection(this, std::move(db).value(), use);
}

void ConnectionPool::give_back(std::unique_ptr<Database> db, PoolUse use) {
    {
        std::lock_guard lock(mu_);
        idle_.push_back(std::move(db));
        if (use == PoolUse::search) --searching_;
    }
    // One connection came back: one waiter of each kind may take it (a search may also have been held
    // back by the search share, which this frees when it was a search's). One that finds it gone waits
    // again; the one that took it is the one that needed waking.
    available_.notify_one();
    search_available_.notify_one();
}

}  // namespace orvel::catalogue
