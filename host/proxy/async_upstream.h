// Forwards page requests without a body to the catalogue server on an event loop: libcurl's multi
// interface driven by the loop's epoll, so that a request waiting for the catalogue parks no thread.
// One per loop; easy handles and upstream connections are reused within it.
#pragma once

#include "common/http/async_service.h"
#include "common/http/event_loop.h"
#include "host/proxy/catalogue_address.h"

#include <curl/curl.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace orvel::proxy {

class AsyncCatalogueProxy : public http::AsyncService {
public:
    // `claims` decides which requests are the proxy's (it sees requests without a body only).
    AsyncCatalogueProxy(http::EventLoop& loop, CatalogueAddress address, std::function<bool(const http::Request&)> claims);
    ~AsyncCatalogueProxy() override;
    AsyncCatalogueProxy(const AsyncCatalogueProxy&) = delete;
    AsyncCatalogueProxy& operator=(const AsyncCatalogueProxy&) = delete;

    bool claims(const http::Request& request) override { return claims_(request); }
    void serve(http::Request request, std::shared_ptr<http::AsyncResponse> out) override;

private:
    struct Transfer;
    static int on_socket(CURL* easy, curl_socket_t socket, int what, void* self, void* socket_data);
    static int on_timer(CURLM* multi, long timeout_ms, void* self);
    static size_t on_header(char* data, size_t size, size_t count, void* transfer);
    static size_t on_body(char* data, size_t size, size_t count, void* transfer);

    void socket_action(curl_socket_t socket, int flags);
    void collect_finished();
    void finish(Transfer& transfer, CURLcode result);
    void wake(std::uint64_t id);
    void end_transfer(std::uint64_t id);

    http::EventLoop& loop_;
    CatalogueAddress address_;
    std::function<bool(const http::Request&)> claims_;
    CURLM* multi_;
    // libcurl's next deadline, and whether a loop timer is armed for it (at most one at a time).
    std::optional<http::EventLoop::Clock::time_point> deadline_;
    std::optional<http::EventLoop::Clock::time_point> armed_for_;
    std::optional<http::EventLoop::TimerId> timer_;
    void arm_timer();
    std::uint64_t next_id_ = 1;
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
    std::vector<CURL*> idle_handles_;
};

}  // namespace orvel::proxy
