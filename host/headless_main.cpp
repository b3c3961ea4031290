// orvel-headless: the host's page server without a window, for tests and for running the page in any
// browser. Serves until SIGTERM or SIGINT, then runs the shutdown callback.
#include "common/cli/program_options.h"
#include "host/app.h"
#include "host/host_server.h"

#include <csignal>
#include <iostream>

namespace {

constexpr orvel::cli::ProgramText kProgram{"orvel-headless", R"(usage: orvel-headless [--help | --version]

Serves Orvel's page without a window, for any browser and for tests: prints
"Listening on http://127.0.0.1:PORT/" and serves until SIGTERM or SIGINT.

  -h, --help     show this help and exit
  --version      show the version and exit

Environment: ORVEL_CATALOGUE_URL, ORVEL_PORT, ORVEL_DISCORD_APP_ID, ORVEL_LOG_REQUESTS
(see orvel-headless(1)).
)"};

}  // namespace

int main(int argc, char** argv) {
    if (auto answered = orvel::cli::answer_bare_command_line(argc, argv, kProgram, std::cout, std::cerr))
        return *answered;
    // Block the stop signals before any thread starts, so only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    orvel::host::App app;
    auto settings = orvel::host::load_host_settings();
    if (!settings) {
        std::cerr << settings.error().message << "\n";
        return 1;
    }
    auto server = orvel::host::HostServer::start(*settings, orvel::assets::AssetTree::embedded(),
                                                 {orvel::host::app_binding(app)});
    if (!server) {
        std::cerr << server.error().message << "\n";
        return 1;
    }
    std::cout << "Listening on " << (*server)->page_url() << std::endl;
    int signal = 0;
    sigwait(&stop_signals, &signal);
    (*server)->stop();
    app.shutdown();
    return 0;
}
