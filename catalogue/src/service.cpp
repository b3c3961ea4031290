/*
 * Builds the running catalogue server from its options and takes it down again. Startup readies
 * the folders and database first, then constructs the service, wires listens to the forwarder,
 * registers the routes and only then opens the port. Handlers share one context, which carries the
 * connection pool, accounts and caches. A failure at any step returns its error and drops the
 * half-built service, whose destructor runs the normal stop.
 */
#include "catalogue/src/service.h"

#include "catalogue/src/api/listening_routes.h"
#include "catalogue/src/api/origin_check.h"
#include "catalogue/src/catalogue/browse_index.h"
#include "catalogue/src/storage/migrations.h"

#include <filesystem>

namespace orvel::catalogue {

std::string database_path(const std::string& data_dir) {
    return (std::filesystem::path(data_dir) / "catalogue.db").string();
}

Result<void> prepare_data_folder(const std::string& data_dir) {
    std::error_code ec;
    // The empty name stands for data_dir itself. Folders that already exist are no error, so a
    // restart passes through.
    for (const char* sub : {"", "media", "images"}) {
        std::filesystem::create_directories(std::filesystem::path(data_dir) / sub, ec);
        if (ec) return make_error("failed to create data folder " + data_dir + ": " + ec.message());
    }
    auto db = Database::open(database_path(data_dir));
    if (!db) return db.error();
    if (auto r = migrate(**db); !r) return wrap_error("failed to migrate database", r.error());
    // A catalogue from before the library's lists had keys gets them once.
    auto missing = browse_index_missing(**db);
    if (!missing) return missing.error();
    if (missing.value()) {
        // One transaction makes the rebuilt keys visible to other connections all together, at the
        // commit.
        auto tx = Transaction::begin(**db, TransactionKind::immediate);
        if (!tx) return tx.error();
        if (auto r = rebuild_browse_index(**db); !r) return r.error();
        if (auto r = tx->commit(); !r) return r.error();
    }
    return {};
}

// Members initialize in the order the class declares them: formats_ and translation_ have no entry
// here but precede context_, which takes them.
CatalogueService::CatalogueService(const ServiceOptions& options)
    : pool_(database_path(options.data_dir), options.connections),
      accounts_(pool_, options.hash_cost),
      context_{pool_, accounts_, options.data_dir, options.image_base, formats_, translation_},
      listens_(pool_) {}

Result<std::unique_ptr<CatalogueService>> CatalogueService::start(const ServiceOptions& options) {
    if (auto r = prepare_data_folder(options.data_dir); !r) return r.error();
    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<CatalogueService> service(new CatalogueService(options));
    if (auto r = service->accounts_.init(); !r) return r.error();
    auto seal = TokenSeal::open(options.data_dir);
    if (!seal) return wrap_error("failed to open the secrets key", seal.error());
    service->forwarder_ =
        std::make_unique<ListenBrainzForwarder>(service->pool_, std::move(seal.value()), options.listenbrainz_url);
    auto* forwarder = service->forwarder_.get();
    // The bare pointer holds only while forwarder_ keeps this object.
    service->listens_.on_queued([forwarder] { forwarder->wake(); });
    service->rest_api_ =
        std::make_unique<subsonic::RestApi>(service->context_, service->listens_, subsonic::kServerVersion);
    service->rest_api_->add_routes(service->router_);
    add_listening_routes(service->router_, service->context_, service->listens_, *service->forwarder_);
    add_catalogue_routes(service->router_, service->context_);
    add_account_routes(service->router_, service->context_);
    add_user_routes(service->router_, service->context_);
    add_site_routes(service->router_, service->context_);
    add_media_routes(service->router_, service->context_);
    add_browse_routes(service->router_, service->context_);
    http::ServerOptions server_options;
    server_options.bind_address = options.bind_address;
    server_options.port = options.port;
    auto* router = &service->router_;
    service->server_ = std::make_unique<http::Server>(
        server_options, with_request_log(with_origin_check(
                            options.allowed_origins,
                            [router](http::Request& req, http::ResponseWriter& out) { router->dispatch(req, out); })));
    if (auto r = service->server_->start(); !r)
        return wrap_error("failed to listen on " + options.bind_address + ":" + std::to_string(options.port),
                          r.error());
    // Started last, so a port that cannot be bound returns before any forwarding begins.
    service->forwarder_->start();
    return service;
}

CatalogueService::~CatalogueService() { stop(); }

// May run twice, by call and from the destructor, or after a failed start() that left either
// pointer null.
void CatalogueService::stop() {
    // The server goes first, as its requests can still wake the forwarder.
    if (server_) server_->stop();
    if (forwarder_) forwarder_->stop();
}

}  // namespace orvel::catalogue
