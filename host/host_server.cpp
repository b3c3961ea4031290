#include "host/host_server.h"

#include "host/assets/asset_handler.h"
#include "host/proxy/async_upstream.h"
#include "host/proxy/catalogue_proxy.h"
#include "host/request_log.h"

#include <sys/resource.h>
#include <algorithm>

namespace orvel::host {
namespace {

// A page connection with its catalogue request in flight holds four descriptors (the page's socket, the
// catalogue socket and libcurl's wake-up pair for it); under a burst the usual soft limit of 1024 could run
// out before the server's connection limit does, so take what the hard limit allows, up to 65536.
void raise_open_file_limit() {
    constexpr rlim_t wanted = 65536;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted) return;
    limit.rlim_cur = std::min(limit.rlim_max, wanted);
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

Result<std::unique_ptr<HostServer>> HostServer::start(const HostSettings& settings, const assets::AssetTree& tree,
                                                      std::vector<shell::BoundObject> objects) {
    auto root = tree.rooted_at_index();
    if (!root) return root.error();
    raise_open_file_limit();
    std::unique_ptr<HostServer> host(new HostServer());
    auto chain =
        proxy::withAPIProxy(assets::make_asset_handler(std::move(*root)), settings.catalogue, settings.answer_timeout);
    host->shell_ =
        std::make_unique<shell::Shell>(std::move(chain), shell::Bridge(std::move(objects), shell::make_call_secret()));
    shell::Shell* shell = host->shell_.get();

    http::Handler handler = [shell](http::Request& req, http::ResponseWriter& out) {
        // Every page request comes from the same fixed client address.
        req.client_address = "192.0.2.1:1234";
        shell->handle(req, out);
    };
    // Catalogue requests without a body (nearly all of them) are forwarded on the server's event
    // loops; the rest, and everything else, take the handler above on a worker thread.
    http::AsyncServiceFactory proxy_on_loop = [shell, address = settings.catalogue,
                                               timeout = settings.answer_timeout](http::EventLoop& loop) {
        return std::make_unique<proxy::AsyncCatalogueProxy>(
            loop, address,
            [shell](const http::Request& req) {
                return proxy::is_forwarded_path(req.path) && shell->goes_to_middleware(req);
            },
            timeout);
    };
    if (settings.log_requests) {
        handler = with_request_log(std::move(handler));
        proxy_on_loop = with_request_log(std::move(proxy_on_loop));
    }

    http::ServerOptions options;
    options.port = settings.port;
    options.port_attempts = settings.port_attempts;
    host->server_ = std::make_unique<http::Server>(options, std::move(handler), std::move(proxy_on_loop));
    if (auto started = host->server_->start(); !started)
        return wrap_error("failed to start the page server", started.error());
    host->shell_->set_port(host->server_->port());
    return host;
}

HostServer::~HostServer() { stop(); }

void HostServer::stop() {
    if (server_) server_->stop();
}

}  // namespace orvel::host
