// The catalogue's HTTP interface, registered path by path on a Router.
#pragma once

#include "catalogue/src/accounts/accounts.h"
#include "catalogue/src/api/router.h"
#include "catalogue/src/media/format_cache.h"
#include "catalogue/src/storage/pool.h"
#include "catalogue/src/translation/translation_pairs.h"

#include <string>

namespace orvel::catalogue {

struct ServiceContext {
    ConnectionPool& pool;
    Accounts& accounts;
    std::string data_dir;           // database, media and images
    std::string image_base;         // the image host address, e.g. https://images.example
    FormatCache& formats;           // download formats made on first request
    TranslationPairs& translation;  // the Apertium pairs that have not broken down
};

void add_catalogue_routes(Router& router, ServiceContext& ctx);  // search, pages, lyrics, translation
void add_account_routes(Router& router, ServiceContext& ctx);    // sign-up, log-in, log-out
void add_user_routes(Router& router, ServiceContext& ctx);       // playlists, follows, offline songs
void add_site_routes(Router& router, ServiceContext& ctx);       // changelog, donations, version, imports, hints
void add_media_routes(Router& router, ServiceContext& ctx);      // streams, downloads, images
void add_browse_routes(Router& router, ServiceContext& ctx);     // the library's paged lists

}  // namespace orvel::catalogue
