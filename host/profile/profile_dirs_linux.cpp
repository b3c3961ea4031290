#include "host/profile/profile_dirs.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace orvel::profile {
namespace {

std::string home() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/tmp";
}

std::string xdg_dir(const char* variable, const char* fallback_under_home) {
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    return home() + "/" + fallback_under_home;
}

}  // namespace

std::string executable_name() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("orvel") : exe.filename().string();
}

ProfileDirs profile_dirs() {
    std::string name = executable_name();
    return {xdg_dir("XDG_DATA_HOME", ".local/share") + "/" + name, xdg_dir("XDG_CACHE_HOME", ".cache") + "/" + name};
}

}  // namespace orvel::profile
