// Where the web view keeps its profile: folders named after the executable, so a renamed copy starts
// with an empty profile. Linux: $XDG_DATA_HOME/<name> and $XDG_CACHE_HOME/<name>.
#pragma once

#include <string>

namespace orvel::profile {

struct ProfileDirs {
    std::string data;
    std::string cache;
};

std::string executable_name();
ProfileDirs profile_dirs();

}  // namespace orvel::profile
