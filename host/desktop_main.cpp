// orvel: the desktop program. One window with the page, served from the in-process loopback server;
// a second start hands over to the running window.
#include "common/cli/program_options.h"
#include "host/app.h"
#include "host/desktop/window_geometry.h"
#include "host/host_server.h"
#include "host/media/media_controls.h"
#include "host/media/media_session.h"
#include "host/media/track_notice.h"
#include "host/media/track_notifier.h"
#include "host/profile/profile_dirs.h"
#include "host/window/desktop_window.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

namespace {

constexpr const char* kMediaChannel = "orvelMediaSession";
// The page's setting for track notices: {"enabled": true or false}, posted at start and on each change.
constexpr const char* kNoticesChannel = "orvelTrackNotices";

constexpr orvel::cli::ProgramText kProgram{"orvel", R"(usage: orvel [--help | --version]

Opens the Orvel window: search, stream and play music from the catalogue server, with synchronised
lyrics, playlists and the desktop's media controls. A second start raises the running window.

  -h, --help     show this help and exit
  --version      show the version and exit

Environment: ORVEL_CATALOGUE_URL, ORVEL_PORT, ORVEL_DISCORD_APP_ID, ORVEL_LOG_REQUESTS,
XDG_DATA_HOME, XDG_CACHE_HOME, XDG_CONFIG_HOME (see orvel(1)).
)"};

orvel::Result<void> run(orvel::host::App& app) {
    auto settings = orvel::host::load_host_settings();
    if (!settings) return settings.error();
    auto dirs = orvel::profile::profile_dirs();
    const std::string geometry_file = dirs.config + "/window.ini";

    std::unique_ptr<orvel::host::HostServer> server;
    std::unique_ptr<orvel::media::MediaControls> media;
    // Track notices: the media session as they see it, when one is due, and who sends it.
    orvel::media::MediaSessionState notice_session;
    orvel::media::TrackNoticeRule notice_rule;
    std::unique_ptr<orvel::media::TrackNotifier> notifier;
    orvel::window::WindowControl* open_window = nullptr;

    orvel::window::WindowSettings window;
    window.geometry = orvel::desktop::load_window_geometry(geometry_file);
    window.data_dir = dirs.data;
    window.cache_dir = dirs.cache;
    window.downloads_dir = dirs.downloads;
    window.page_scripts = {orvel::media::media_session_script(kMediaChannel)};
    window.page_channels = {{kMediaChannel,
                             [&](const std::string& message) {
                                 if (media) media->page_message(message);
                                 if (!notice_session.apply(message) || !notifier || !open_window) return;
                                 if (auto track = notice_rule.after_message(notice_session, open_window->has_focus()))
                                     notifier->show(*track);
                             }},
                            {kNoticesChannel, [&notice_rule](const std::string& message) {
                                 if (auto enabled = orvel::media::notices_enabled_message(message))
                                     notice_rule.set_enabled(*enabled);
                             }}};
    // Only the copy that keeps running starts the page's server, so a second start never touches
    // the profile or the port.
    window.serve_page = [&]() -> orvel::Result<std::string> {
        auto started = orvel::host::HostServer::start(*settings, orvel::assets::AssetTree::embedded(),
                                                      {orvel::host::app_binding(app)});
        if (!started) return started.error();
        server = std::move(*started);
        if (settings->port != 0 && server->port() != settings->port) {
            std::cerr << "Port " << settings->port << " is used by another program; Orvel runs on port "
                      << server->port() << " this time, so the queue, settings and other saved state of port "
                      << settings->port << " are not visible in this run.\n";
        }
        std::string origin = server->page_url();
        if (origin.ends_with("/")) origin.pop_back();
        auto connected = orvel::media::TrackNotifier::connect(origin, window.application_id);
        if (connected) {
            notifier = std::move(*connected);
        } else {
            std::cerr << connected.error().message << "\n";  // the window works without notices
        }
        return server->page_url();
    };
    // The desktop entry is named after the application id, so shells tie the window and its media
    // controls to the same entry.
    window.on_window = [&media, &open_window,
                        desktop_entry = window.application_id](orvel::window::WindowControl& control) {
        open_window = &control;
        orvel::media::MediaControlHandlers handlers;
        handlers.perform = [&control](const std::string& action, double seconds) {
            control.run_script("window.__orvelMediaAction && window.__orvelMediaAction(" +
                               nlohmann::json(action).dump() + ", " + nlohmann::json(seconds).dump() + ");");
        };
        handlers.raise = [&control] { control.raise(); };
        handlers.quit = [&control] { control.close(); };
        auto published = orvel::media::MediaControls::publish("Orvel", desktop_entry, std::move(handlers));
        if (published) {
            media = std::move(*published);
        } else {
            std::cerr << published.error().message << "\n";  // the window works without them
        }
    };
    window.on_closed = [&geometry_file](const orvel::desktop::WindowGeometry& geometry) {
        if (auto saved = orvel::desktop::save_window_geometry(geometry_file, geometry); !saved)
            std::cerr << saved.error().message << "\n";
    };

    auto ran = orvel::window::run_window(window);
    open_window = nullptr;
    notifier.reset();
    media.reset();
    app.shutdown();
    if (server) server->stop();
    if (!ran) return ran.error();
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = orvel::cli::answer_bare_command_line(argc, argv, kProgram, std::cout, std::cerr))
        return *answered;
    orvel::host::App app;
    if (auto ran = run(app); !ran) {
        std::cerr << ran.error().message << "\n";
        return 1;
    }
    return 0;
}
