// Serving one prepared file of the data folder (ranges, conditional requests, a day's caching).
#pragma once

#include "common/http/message.h"

#include <filesystem>
#include <string>

namespace orvel::catalogue {

// A file that should exist but does not is the server's fault (500).
void serve_file(http::Request& req, http::ResponseWriter& out, const std::filesystem::path& path,
                const std::string& content_type, http::Headers extra = {});

}  // namespace orvel::catalogue
