// A small pool of SQLite connections shared by the request threads. Each connection keeps its own
// prepared statements, so a request borrows one for its whole duration and hands it back afterwards.
#pragma once

#include "catalogue/src/storage/sqlite.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvel::catalogue {

class ConnectionPool;

// What a connection is borrowed for. Searches may take long (a broad text over the whole index); they
// never hold the last connections, so pages, sign-ins and playlists always find one.
enum class PoolUse { any, search };

class PooledConnection {
public:
    PooledConnection(ConnectionPool* pool, std::unique_ptr<Database> db, PoolUse use)
        : pool_(pool), db_(std::move(db)), use_(use) {}
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;
    ~PooledConnection();

    Database& operator*() { return *db_; }
    Database* operator->() { return db_.get(); }

private:
    ConnectionPool* pool_;
    std::unique_ptr<Database> db_;
    PoolUse use_;
};

class ConnectionPool {
public:
    // Connections kept from searches (when the pool has more than this many).
    static constexpr int kKeptFromSearches = 2;

    ConnectionPool(std::string path, int max_connections) : path_(std::move(path)), max_(max_connections) {}

    // Waits while every connection is lent out, or, for a search, while searches hold all they may.
    Result<PooledConnection> acquire(PoolUse use = PoolUse::any);

private:
    friend class PooledConnection;
    void give_back(std::unique_ptr<Database> db, PoolUse use);
    int search_limit() const { return max_ > kKeptFromSearches ? max_ - kKeptFromSearches : max_; }

    std::string path_;
    int max_;
    int open_ = 0;
    int searching_ = 0;  // connections lent to searches
    std::mutex mu_;
    // Waiters for any connection and searches apart, so that a connection given back wakes one of
    // each instead of every waiting thread.
    std::condition_variable available_;
    std::condition_variable search_available_;
    std::vector<std::unique_ptr<Database>> idle_;
};

}  // namespace orvel::catalogue
