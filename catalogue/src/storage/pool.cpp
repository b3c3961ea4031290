#include "catalogue/src/storage/pool.h"

namespace orvel::catalogue {

PooledConnection::~PooledConnection() {
    if (db_) pool_->give_back(std::move(db_));
}

Result<PooledConnection> ConnectionPool::acquire() {
    std::unique_lock lock(mu_);
    available_.wait(lock, [&] { return !idle_.empty() || open_ < max_; });
    if (!idle_.empty()) {
        auto db = std::move(idle_.back());
        idle_.pop_back();
        return PooledConnection(this, std::move(db));
    }
    ++open_;
    lock.unlock();
    auto db = Database::open(path_);
    if (!db) {
        std::lock_guard relock(mu_);
        --open_;
        available_.notify_one();
        return db.error();
    }
    return PooledConnection(this, std::move(db).value());
}

void ConnectionPool::give_back(std::unique_ptr<Database> db) {
    std::lock_guard lock(mu_);
    idle_.push_back(std::move(db));
    available_.notify_one();
}

}  // namespace orvel::catalogue
