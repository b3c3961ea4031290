// Forwards one request to the catalogue server with libcurl on the calling (worker) thread and streams
// the answer back as it arrives: used for requests with a body, which are read from the page as they
// go up. Easy handles are pooled so their connections to the server are reused.
#pragma once

#include "common/http/message.h"
#include "host/proxy/catalogue_address.h"

#include <memory>
#include <mutex>
#include <vector>

namespace orvel::proxy {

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

}  // namespace orvel::proxy
