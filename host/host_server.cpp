#include "host/host_server.h"

#include "host/assets/asset_handler.h"
#include "host/proxy/catalogue_proxy.h"

#include <iostream>
#include <mutex>
#include <sstream>

namespace orvel::host {
namespace {

// Notes the status a handler answers with, for the request log.
class StatusRecorder : public http::ResponseWriter {
public:
    explicit StatusRecorder(http::ResponseWriter& out) : out_(out) {}
    bool send_head(int status, const http::Headers& headers, std::optional<std::uint64_t> length) override {
        status_ = status;
        return out_.send_head(status, headers, length);
    }
    bool write(std::string_view data) override { return out_.write(data); }
    bool finish() override { return out_.finish(); }
    bool head_sent() const override { return out_.head_sent(); }
    void abort() override { out_.abort(); }
    int status() const { return status_; }

private:
    http::ResponseWriter& out_;
    int status_ = 0;
};

}  // namespace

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
        StatusRecorder recorded(out);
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
