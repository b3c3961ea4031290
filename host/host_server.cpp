#include "host/host_server.h"

#include "host/assets/asset_handler.h"
#include "common/http/recording_writer.h"
#include "host/proxy/catalogue_proxy.h"

#include <iostream>
#include <sstream>

namespace orvel::host {
Result<std::unique_ptr<HostServer>> HostServer::start(const HostSettings& settings, const assets::AssetTree& tree,
                                                      std::vector<shell::BoundObject> objects) {
    auto root = tree.rooted_at_index();
    if (!root) return root.error();
    std::unique_ptr<HostServer> host(new HostServer());
    auto chain = proxy::withAPIProxy(assets::make_asset_handler(std::move(*root)), settings.catalogue);
    host->shell_ = std::make_unique<shell::Shell>(std::move(chain), shell::Bridge(std::move(objects), shell::make_call_secret()));

    http::ServerOptions options;
    options.port = settings.port;
    options.port_attempts = settings.port_attempts;
    shell::Shell* shell = host->shell_.get();
    host->server_ = std::make_unique<http::Server>(options, [shell, log = settings.log_requests](http::Request& req, http::ResponseWriter& out) {
        // Every page request comes from the same fixed client address.
        req.client_address = "192.0.2.1:1234";
        if (!log) return shell->handle(req, out);
        http::RecordingWriter recorded(out);
        shell->handle(req, recorded);
        std::ostringstream line;
        line << req.method << " " << req.target << " " << recorded.status() << "\n";
        std::cerr << line.str() << std::flush;
    });
    if (auto started = host->server_->start(); !started) return wrap_error("failed to start the page server", started.error());
    host->shell_->set_port(host->server_->port());
    return host;
}

HostServer::~HostServer() { stop(); }

void HostServer::stop() {
    if (server_) server_->stop();
}

}  // namespace orvel::host
