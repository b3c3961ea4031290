// The shell: the first handler of every request the web view sends. It checks that the request is
// for this server's own origin, then routes in a fixed order: WebSocket upgrades (refused), the
// shell's own paths (bridge scripts and the call path), the page route (which inserts the bridge
// scripts), and everything else through the middleware chain.
#pragma once

#include "common/http/message.h"
#include "host/shell/bridge.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace orvel::shell {

class Shell {
public:
    // `middleware` is the chain built around the asset handler (the catalogue proxy in front).
    Shell(http::Handler middleware, Bridge bridge);

    // The port the server listens on; requests for any other origin are refused until it is set.
    void set_port(std::uint16_t port) { port_ = port; }
    void handle(http::Request& req, http::ResponseWriter& out);
    // Whether `handle` would pass the request straight to the middleware chain.
    bool goes_to_middleware(const http::Request& req) const { return route(req) == Route::middleware; }

private:
    enum class Route { refused, websocket, ipc_script, runtime_script, call, page, middleware };
    Route route(const http::Request& req) const;
    // "127.0.0.1:PORT" or "localhost:PORT" with this server's port.
    bool is_own_host(std::string_view host) const;
    void serve_page(http::Request& req, http::ResponseWriter& out);

    http::Handler middleware_;
    Bridge bridge_;
    std::atomic<std::uint16_t> port_{0};
};

// The page sent instead of a 404 on the page route.
std::string default_page();

}  // namespace orvel::shell
