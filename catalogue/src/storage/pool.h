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

class PooledConnection {
public:
    PooledConnection(ConnectionPool* pool, std::unique_ptr<Database> db) : pool_(pool), db_(std::move(db)) {}
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;
    ~PooledConnection();

    Database& operator*() { return *db_; }
    Database* operator->() { return db_.get(); }

private:
    ConnectionPool* pool_;
    std::unique_ptr<Database> db_;
};

class ConnectionPool {
public:
    ConnectionPool(std::string path, int max_connections) : path_(std::move(path)), max_(max_connections) {}

    // Waits while every connection is lent out.
    Result<PooledConnection> acquire();

private:
    friend class PooledConnection;
    void give_back(std::unique_ptr<Database> db);

    std::string path_;
    int max_;
    int open_ = 0;
    std::mutex mu_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Database>> idle_;
};

}  // namespace orvel::catalogue
