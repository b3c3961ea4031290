// Forwards one request to the catalogue server with libcurl and streams the answer back as it
// arrives. Easy handles are pooled so their connections to the server are reused.
#pragma once

#include "common/http/message.h"
#include "host/proxy/catalogue_address.h"

#include <memory>
#include <mutex>
#include <vector>

namespace orvel::proxy {

// The client address the shell gives every page request; its host part goes into X-Forwarded-For.
inline constexpr std::string_view kPageClientAddress = "192.0.2.1";

class UpstreamClient {
public:
    explicit UpstreamClient(CatalogueAddress address);
    ~UpstreamClient();
    UpstreamClient(const UpstreamClient&) = delete;
    UpstreamClient& operator=(const UpstreamClient&) = delete;

    void forward(http::Request& request, http::ResponseWriter& out);

private:
    struct EasyHandle;
    std::unique_ptr<EasyHandle> take_handle();
    void give_back(std::unique_ptr<EasyHandle> handle);

    CatalogueAddress address_;
    std::mutex mu_;
    std::vector<std::unique_ptr<EasyHandle>> idle_;
};

// Request fields that stay with this hop (the standard list plus every field that Connection names).
bool is_hop_by_hop(std::string_view name, const http::Headers& headers);

}  // namespace orvel::proxy
