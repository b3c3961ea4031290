// orvel: the desktop program. One window with the page, served from the in-process loopback server.
#include "host/app.h"
#include "host/host_server.h"
#include "host/profile/profile_dirs.h"
#include "host/window/desktop_window.h"

#include <iostream>

namespace {

orvel::Result<void> run(orvel::host::App& app) {
    auto settings = orvel::host::load_host_settings();
    if (!settings) return settings.error();
    auto server = orvel::host::HostServer::start(*settings, orvel::assets::AssetTree::embedded(),
                                                 {orvel::host::app_binding(app)});
    if (!server) return server.error();
    auto dirs = orvel::profile::profile_dirs();
    orvel::window::WindowSettings window;
    window.url = (*server)->page_url();
    window.data_dir = dirs.data;
    window.cache_dir = dirs.cache;
    window.on_startup = [&app](void* context) { app.startup(context); };
    auto ran = orvel::window::run_window(window);
    app.shutdown({});
    (*server)->stop();
    return ran;
}

}  // namespace

int main() {
    orvel::host::App app;
    if (auto ran = run(app); !ran) std::cerr << ran.error().message << "\n";
    return 0;
}
