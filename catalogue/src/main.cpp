// orvel-catalogue: the reference catalogue server.
//   serve --data DIR [--listen HOST:PORT] [--image-base URL] [--allow-origins ORIGIN,...]
//   load  --data DIR LIBRARY.json
//   demo  --data DIR [--small] [--image-base URL]
//   import --data DIR [-j N] FOLDER...
#include "catalogue/src/api/origin_check.h"
#include "catalogue/src/cli/parallel.h"
#include "catalogue/src/command_line.h"
#include "catalogue/src/demo/demo.h"
#include "catalogue/src/import/importer.h"
#include "catalogue/src/library/loader.h"
#include "catalogue/src/service.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

using namespace orvel::catalogue;

constexpr const char* kUsage =
    "usage:\n"
    "  orvel-catalogue serve --data DIR [--listen HOST:PORT] [--image-base URL] [--allow-origins ORIGIN,...]\n"
    "  orvel-catalogue load --data DIR LIBRARY.json\n"
    "  orvel-catalogue demo --data DIR [--small] [--image-base URL]\n"
    "  orvel-catalogue import --data DIR [-j N] FOLDER...\n";

int fail(const std::string& message) {
    std::cerr << "orvel-catalogue: " << message << "\n";
    return 1;
}

std::string image_base(const CommandLine& line) {
    if (auto base = line.option("image-base")) return *base;
    if (const char* env = std::getenv("ORVEL_IMAGE_BASE"); env && *env) return env;
    return kDefaultImageBase;
}

int serve(const CommandLine& line) {
    ServiceOptions options;
    options.data_dir = *line.option("data");
    options.image_base = image_base(line);
    if (auto origins = line.option("allow-origins")) {
        options.allowed_origins = parse_origin_list(*origins);
    } else if (const char* env = std::getenv("ORVEL_ALLOWED_ORIGINS"); env && *env) {
        options.allowed_origins = parse_origin_list(env);
    }
    if (auto listen = line.option("listen")) {
        auto address = parse_listen_address(*listen);
        if (!address) return fail(address.error().message);
        options.bind_address = address->host;
        options.port = address->port;
    }
    // Block the stop signals in every thread; this one waits for them below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto service = CatalogueService::start(options);
    if (!service) return fail(service.error().message);
    std::printf("Listening on http://%s:%u/\n", options.bind_address.c_str(),
                static_cast<unsigned>(service.value()->port()));
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    std::cerr << "orvel-catalogue: stopping\n";
    service.value()->stop();
    return 0;
}

int load(const CommandLine& line) {
    if (line.arguments.size() != 1) return fail("load needs one library file");
    std::ifstream file(line.arguments[0]);
    if (!file) return fail("failed to open " + line.arguments[0]);
    std::stringstream text;
    text << file.rdbuf();
    auto library = nlohmann::json::parse(text.str(), nullptr, false);
    if (library.is_discarded()) return fail("failed to read " + line.arguments[0] + ": not valid JSON");
    auto data_dir = *line.option("data");
    if (auto r = prepare_data_folder(data_dir); !r) return fail(r.error().message);
    auto db = Database::open(database_path(data_dir));
    if (!db) return fail(db.error().message);
    auto summary = load_library(**db, library);
    if (!summary) return fail("failed to load library: " + summary.error().message);
    std::cout << "Loaded " << summary->artists << " artists, " << summary->releases << " releases, " << summary->tracks
              << " tracks\n";
    return 0;
}

// Imports music folders. Ctrl+C or SIGTERM stops it between files: what is done stays, and the next
// run goes on from there. Exit status 0 when done (damaged files are reported, and counted in the
// summary), 130 when interrupted, 1 on any other failure.
int import_folders(const CommandLine& line) {
    if (line.arguments.empty()) return fail(std::string("import needs at least one music folder\n") + kUsage);
    ImportOptions options;
    options.data_dir = *line.option("data");
    options.folders = line.arguments;
    options.jobs = default_job_count();
    if (auto jobs = line.option("jobs")) {
        unsigned n = 0;
        auto [end, ec] = std::from_chars(jobs->data(), jobs->data() + jobs->size(), n);
        if (ec != std::errc() || end != jobs->data() + jobs->size() || n == 0 || n > 256)
            return fail("-j needs a number of jobs from 1 to 256");
        options.jobs = n;
    }
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::atomic<bool> stop{false}, finished{false};
    std::thread watcher([&] {
        const timespec tick{0, 200'000'000};
        while (!finished) {
            if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) {
                stop = true;
                std::fputs("\norvel-catalogue: stopping after the files being prepared\n", stderr);
            }
        }
    });
    auto summary = import_music(options, stop);
    finished = true;
    watcher.join();
    if (!summary) return fail(summary.error().message);
    std::printf("%s: %d added, %d updated, %d removed, %d failed, %d unchanged\n",
                summary->interrupted ? "Interrupted" : "Imported", summary->added, summary->updated, summary->removed,
                summary->failed, summary->unchanged);
    std::fflush(stdout);
    return summary->interrupted ? 130 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto line = parse_command_line(argc, argv, {"data", "listen", "image-base", "allow-origins", "jobs"}, {"small"});
    if (!line) return fail(line.error().message + "\n" + kUsage);
    if (!line->option("data")) return fail(std::string("--data DIR is required\n") + kUsage);
    if (line->command == "serve") return serve(*line);
    if (line->command == "load") return load(*line);
    if (line->command == "import") return import_folders(*line);
    if (line->command == "demo") {
        auto built = build_demo(*line->option("data"), line->flags.count("small") > 0, image_base(*line));
        if (!built) return fail(built.error().message);
        return 0;
    }
    return fail("unknown command " + line->command + "\n" + kUsage);
}
