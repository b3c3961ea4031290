// Serves the asset tree: GET only, cleaned paths, directory and trailing-slash rules, ranges and
// conditional requests, content types by extension or sniffing.
#pragma once

#include "common/http/message.h"
#include "host/assets/asset_tree.h"

namespace orvel::assets {

inline constexpr std::string_view kDirectoryWithoutSlash =
    "a directory has been requested without a trailing slash, please add a trailing slash to your request";
inline constexpr std::string_view kFileWithSlash =
    "a file has been requested with a trailing slash, please remove the trailing slash from your request";

// `root` is the tree as served: its top is the directory that holds index.html.
http::Handler make_asset_handler(AssetTree root);

}  // namespace orvel::assets
