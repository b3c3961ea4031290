// The page's loopback server as both programs run it: the embedded asset tree, the catalogue proxy in
// front of it, the shell with the bridge to the bound objects, on 127.0.0.1.
#pragma once

#include "common/http/server.h"
#include "common/result.h"
#include "host/assets/asset_tree.h"
#include "host/host_settings.h"
#include "host/shell/bound_object.h"
#include "host/shell/shell.h"

#include <memory>
#include <string>
#include <vector>

namespace orvel::host {

class HostServer {
public:
    // Fails when the tree holds no index.html, the settings are unusable or no port can be had.
    static Result<std::unique_ptr<HostServer>> start(const HostSettings& settings, const assets::AssetTree& tree,
                                                     std::vector<shell::BoundObject> objects);
    ~HostServer();

    std::uint16_t port() const { return server_->port(); }
    std::string page_url() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }
    void stop();

private:
    HostServer() = default;
    std::unique_ptr<shell::Shell> shell_;
    std::unique_ptr<http::Server> server_;
};

}  // namespace orvel::host
