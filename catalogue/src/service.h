// The catalogue server as one object: data folder, database pool, accounts and the HTTP server.
#pragma once

#include "catalogue/src/accounts/accounts.h"
#include "catalogue/src/api/routes.h"
#include "catalogue/src/listens/listen_recorder.h"
#include "catalogue/src/listens/listenbrainz.h"
#include "catalogue/src/storage/pool.h"
#include "catalogue/src/subsonic/rest_api.h"
#include "common/http/server.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvel::catalogue {

// Must match imageCdnBaseUrl in the page's scripts/config.js: the page builds image addresses from bare ids with it.
inline constexpr const char* kDefaultImageBase = "https://images.orvel.app";

struct ServiceOptions {
    std::string data_dir;
    std::string bind_address = "127.0.0.1";
    std::uint16_t port = 43118;
    std::string image_base = kDefaultImageBase;
    HashCost hash_cost = HashCost::interactive();
    int connections = 8;
    // Sites whose pages may change state besides the catalogue's own and loopback pages (api/origin_check.h).
    std::vector<std::string> allowed_origins;
    // Where listens of users who connected ListenBrainz are sent.
    std::string listenbrainz_url = kDefaultListenBrainzUrl;
};

// Creates the data folder and its subfolders, and brings the database to the current schema.
Result<void> prepare_data_folder(const std::string& data_dir);
std::string database_path(const std::string& data_dir);

class CatalogueService {
public:
    static Result<std::unique_ptr<CatalogueService>> start(const ServiceOptions& options);
    ~CatalogueService();
    CatalogueService(const CatalogueService&) = delete;
    CatalogueService& operator=(const CatalogueService&) = delete;

    std::uint16_t port() const { return server_->port(); }
    void stop();

private:
    explicit CatalogueService(const ServiceOptions& options);

    ConnectionPool pool_;
    Accounts accounts_;
    FormatCache formats_;
    TranslationPairs translation_;
    ServiceContext context_;
    ListenRecorder listens_;
    std::unique_ptr<ListenBrainzForwarder> forwarder_;
    std::unique_ptr<subsonic::RestApi> rest_api_;
    Router router_;
    std::unique_ptr<http::Server> server_;
};

}  // namespace orvel::catalogue
