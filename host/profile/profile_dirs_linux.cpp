/*
 * Works out the user's folders from the environment and the desktop's settings, falling back to
 * places under the home folder. It only builds the paths; nothing here creates them.
 */
#include "host/profile/profile_dirs.h"

#include <glib.h>

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>

namespace orvel::profile {
namespace {

std::string home() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/tmp";
}

std::string xdg_dir(const char* variable, const char* fallback_under_home) {
    // An empty or relative value counts as unset.
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    return home() + "/" + fallback_under_home;
}

// The Downloads folder of the user's XDG user directories ($XDG_CONFIG_HOME/user-dirs.dirs); a desktop
// without that setting gets ~/Downloads.
std::string downloads_dir() {
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (configured && *configured == '/') return configured;
    return home() + "/Downloads";
}

}  // namespace

std::string executable_name() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("orvel") : exe.filename().string();
}

// For a binary named app, HOME=/home/u and no XDG variables, data is /home/u/.local/share/app but
// config is /home/u/.config/orvel, which renamed copies share.
ProfileDirs profile_dirs() {
    std::string name = executable_name();
    return {xdg_dir("XDG_DATA_HOME", ".local/share") + "/" + name, xdg_dir("XDG_CACHE_HOME", ".cache") + "/" + name,
            xdg_dir("XDG_CONFIG_HOME", ".config") + "/orvel", downloads_dir()};
}

}  // namespace orvel::profile
