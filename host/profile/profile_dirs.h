// Where the program keeps things on this desktop: the web view's profile in folders named after the
// executable (so a renamed copy starts with an empty profile), the window's key file, and the folder
// the user's downloads go to. Linux: $XDG_DATA_HOME/<name>, $XDG_CACHE_HOME/<name>,
// $XDG_CONFIG_HOME/orvel and the XDG Downloads folder.
#pragma once

#include <string>

namespace orvel::profile {

struct ProfileDirs {
    std::string data;
    std::string cache;
    std::string config;     // the program's own settings (the window geometry)
    std::string downloads;  // the user's Downloads folder
};

std::string executable_name();
ProfileDirs profile_dirs();

}  // namespace orvel::profile
