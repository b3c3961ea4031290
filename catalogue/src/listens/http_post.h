// One HTTP POST of a JSON body with libcurl, for the services the catalogue forwards to.
#pragma once

#include "common/result.h"

#include <string>

namespace orvel::catalogue {

struct PostAnswer {
    long status = 0;
    std::string body;  // at most 64 KiB of it
};

// Sends `body` with the given Authorization value; fails only when no answer came (within 15 s).
Result<PostAnswer> post_json(const std::string& url, const std::string& authorization, const std::string& body);

}  // namespace orvel::catalogue
