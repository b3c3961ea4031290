// Forwards page requests without a body to the catalogue server on an event loop, so that a request
// waiting for the catalogue parks no thread. The HTTP/1.1 exchange on each upstream connection is ours
// (compose_request_head, AnswerParser); libcurl opens and secures the connections (UpstreamConnection),
// on threads of their own since name lookup and the TLS handshake block. One proxy per loop; its
// connections are kept open and reused by its requests.
#pragma once

#include "common/http/async_service.h"
#include "common/http/event_loop.h"
#include "host/proxy/catalogue_address.h"
#include "host/proxy/upstream_connection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orvel::proxy {

class AsyncCatalogueProxy : public http::AsyncService {
public:
    // `claims` decides which requests go to the catalogue; a request with no answer byte `answer_timeout`
    // after it came gets 504.
    AsyncCatalogueProxy(http::EventLoop& loop, CatalogueAddress address,
                        std::function<bool(const http::Request&)> claims, std::chrono::milliseconds answer_timeout);
    ~AsyncCatalogueProxy() override;
    AsyncCatalogueProxy(const AsyncCatalogueProxy&) = delete;
    AsyncCatalogueProxy& operator=(const AsyncCatalogueProxy&) = delete;

    bool claims(const http::Request& request) override { return claims_(request); }
    // Every catalogue request, with a body or without, waits on the catalogue.
    bool forwards(const http::Request& request) override { return claims_(request); }
    void serve(http::Request request, std::shared_ptr<http::AsyncResponse> out) override;

private:
    struct Transfer;
    using Connection = std::unique_ptr<UpstreamConnection>;

    void find_connection(Transfer& transfer, bool fresh_only);
    void open_connections();
    void opened(std::uint64_t opener, Result<Connection> result);
    void start(Transfer& transfer, Connection connection);
    void send_request(Transfer& transfer);
    void connection_ready(int socket, std::uint32_t events);
    void read_answer(Transfer& transfer);
    // Moves the rest of a long body from the connection to the page by splice.
    void splice_answer(Transfer& transfer);
    // Stops reading the connection until the page has taken what it was sent.
    void pause(Transfer& transfer);
    // `cause` is taken by value: it is often the transfer's own parser error, and fail() erases the transfer
    // before it writes the cause.
    void broken(Transfer& transfer, std::string cause);
    void complete(Transfer& transfer);
    void fail(Transfer& transfer, std::string cause, int status = 502);
    void answer_overdue(std::uint64_t id);
    void wake(std::uint64_t id);

    bool watch(int socket);
    void close(Connection connection);
    void keep(Connection connection);
    // The newest idle connection still young enough; `check_quiet`: and that the server has not closed.
    Connection take_idle(bool check_quiet);
    Transfer* next_waiting();
    std::size_t connection_count() const { return busy_.size() + idle_.size() + openers_.size(); }

    http::EventLoop& loop_;
    CatalogueAddress address_;
    std::function<bool(const http::Request&)> claims_;
    std::chrono::milliseconds answer_timeout_;

    std::uint64_t next_id_ = 1;
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
    std::unordered_map<int, std::uint64_t> busy_;  // socket -> the transfer using it
    std::vector<Connection> idle_;                 // oldest first
    std::deque<std::uint64_t> waiting_;            // transfers waiting for a connection, in arrival order

    // Connections being opened, each on its own thread; joined once their result is posted back.
    std::unordered_map<std::uint64_t, std::thread> openers_;
    std::uint64_t next_opener_ = 1;
    bool opening_ = false;  // inside open_connections
    std::atomic<bool> closing_{false};
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // posted results check that the proxy still exists

    std::vector<char> receive_buffer_;  // shared by this loop's transfers, one read at a time
};

}  // namespace orvel::proxy
