// Forwards one request to the catalogue server with libcurl on the calling (worker) thread and streams
// the answer back as it arrives: used for requests with a body, which are read from the page as they
// go up. Easy handles are pooled so their connections to the server are reused.
#pragma once

#include "common/http/message.h"
#include "host/proxy/catalogue_address.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace orvel::proxy {

class UpstreamClient {
public:
    // A request with no answer byte `answer_timeout` after it came gets 504.
    UpstreamClient(CatalogueAddress address, std::chrono::milliseconds answer_timeout);
    ~UpstreamClient();
    UpstreamClient(const UpstreamClient&) = delete;
    UpstreamClient& operator=(const UpstreamClient&) = delete;

    void forward(http::Request& request, http::ResponseWriter& out);

private:
    struct EasyHandle;
    std::unique_ptr<EasyHandle> take_handle();
    void give_back(std::unique_ptr<EasyHandle> handle);

    CatalogueAddress address_;
    std::chrono::milliseconds answer_timeout_;
    std::mutex mu_;
    std::vector<std::unique_ptr<EasyHandle>> idle_;
};

}  // namespace orvel::proxy
