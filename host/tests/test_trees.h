// Fixtures for host tests: a small asset tree, a recording upstream that stands in for the catalogue
// server, and a running host server in front of both.
#pragma once

#include "common/http/server.h"
#include "common/testing/raw_client.h"
#include "host/assets/asset_tree.h"
#include "host/host_server.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvel::testing {

assets::AssetTree small_tree();

struct RecordedRequest {
    std::string method;
    std::string target;
    http::Headers headers;
    std::string body;
};

// A catalogue stand-in: records each request, then lets `respond` answer it (default: 200 "{}").
class RecordingUpstream {
public:
    explicit RecordingUpstream(http::Handler respond = nullptr);
    std::uint16_t port() const { return server_->port(); }
    std::vector<RecordedRequest> requests();

private:
    std::mutex mu_;
    std::vector<RecordedRequest> requests_;
    http::Handler respond_;
    std::unique_ptr<http::Server> server_;
};

// A host server on a free port whose catalogue is `catalogue_port` on loopback.
std::unique_ptr<host::HostServer> start_host(std::uint16_t catalogue_port, const assets::AssetTree& tree = small_tree(),
                                             std::vector<shell::BoundObject> objects = {},
                                             std::chrono::milliseconds answer_timeout = std::chrono::seconds(15));

// A request to the host with its own Host field filled in.
std::optional<RawResponse> host_request(std::uint16_t port, const std::string& method, const std::string& target,
                                        const std::string& extra_fields = "", const std::string& body = "");

// A port with nothing listening on it.
std::uint16_t closed_port();

}  // namespace orvel::testing
