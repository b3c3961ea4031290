// orvel-catalogue: the reference catalogue server; its commands are in kProgram.
#include "catalogue/src/api/origin_check.h"
#include "catalogue/src/cli/parallel.h"
#include "catalogue/src/command_line.h"
#include "catalogue/src/demo/demo.h"
#include "catalogue/src/import/importer.h"
#include "catalogue/src/library/loader.h"
#include "catalogue/src/library/synthetic_library.h"
#include "catalogue/src/service.h"
#include "catalogue/src/watch/folder_watch.h"
#include "common/cli/program_options.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

namespace {

using namespace orvel::catalogue;

// Shown for help, while its name also goes into the version line. The option names are listed
// again in `main` for the parser, so a new option has to be added in both places.
constexpr orvel::cli::ProgramText kProgram{"orvel-catalogue", R"(usage:
  orvel-catalogue serve --data DIR [--listen HOST:PORT] [--image-base URL] [--allow-origins ORIGIN,...]
                        [--listenbrainz-url URL] [--watch [--rescan SECONDS] [-j N] FOLDER...]
  orvel-catalogue import --data DIR [-j N] FOLDER...
  orvel-catalogue demo --data DIR [--small] [--image-base URL]
  orvel-catalogue load --data DIR LIBRARY.json
  orvel-catalogue synthesize --data DIR [--tracks N] [--albums M] [--seed S]
  orvel-catalogue --help | --version

Commands:
  serve    serve the catalogue in DIR over HTTP (default 127.0.0.1:43118) until SIGTERM or SIGINT;
           with --watch, keep the music FOLDERs imported while serving
  import   add the audio files of music folders; a later run takes only what changed
  demo     build the demo library (--small: the 8-track one)
  load     load a library description (JSON)
  synthesize  fill an empty catalogue with a made-up library of rows only (no media), for benchmarks

Options:
  --data DIR               the data folder: database, media and images (required)
  --listen HOST:PORT       address to serve on (port 0: any free port)
  --image-base URL         the image host of the page's artwork addresses
  --allow-origins LIST     other sites whose pages may change state, separated by commas
  --listenbrainz-url URL   where listens of users who gave a ListenBrainz token go
                           (default https://api.listenbrainz.org)
  --watch                  follow the music folders given after the options
  --rescan SECONDS         with --watch: scan every SECONDS instead of listening for changes
  -j, --jobs N             files prepared at once (default: the number of cores)
  --small                  demo: the small library
  --tracks N, --albums M   synthesize: the library's size (default 1000000 tracks in 100000 releases)
  --seed S                 synthesize: another library of the same shape (the same seed, the same rows)
  -h, --help               show this help and exit
  --version                show the version and exit

Environment: ORVEL_IMAGE_BASE, ORVEL_ALLOWED_ORIGINS, ORVEL_LISTENBRAINZ_URL (see orvel-catalogue(1)).
)"};

// Status 1 is for work that failed; a wrong command line goes through `usage_error` and gives 2.
int fail(const std::string& message) {
    std::cerr << "orvel-catalogue: " << message << "\n";
    return 1;
}

// A wrong command line: exit status 2, as for any program.
int usage_error(const std::string& message) { return orvel::cli::refuse(kProgram, message, std::cerr); }

// Blocks SIGTERM and SIGINT in this thread and every thread it starts; they are waited for instead.
sigset_t block_stop_signals() {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Threads inherit the mask of the thread that starts them, so this has to run before any other
    // thread exists. One without the mask could receive the signal, and its default action would
    // end the process without an orderly stop.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    return stop_signals;
}

// An empty result means a bad value, not a missing option: without `--jobs` the default count is
// returned.
std::optional<unsigned> job_count(const CommandLine& line) {
    auto jobs = line.option("jobs");
    if (!jobs) return default_job_count();
    unsigned n = 0;
    auto [end, ec] = std::from_chars(jobs->data(), jobs->data() + jobs->size(), n);
    // The end check refuses trailing text such as "8x". "-1" does not parse as unsigned, and 0 and
    // 257 fall outside the range.
    if (ec != std::errc() || end != jobs->data() + jobs->size() || n == 0 || n > 256) return std::nullopt;
    return n;
}

// The option wins over the environment, and that over the built-in default. An empty environment
// variable counts as not set, but an empty option value is taken as given.
std::string image_base(const CommandLine& line) {
    if (auto base = line.option("image-base")) return *base;
    if (const char* env = std::getenv("ORVEL_IMAGE_BASE"); env && *env) return env;
    return kDefaultImageBase;
}

// Checks the whole command line before anything is started, then blocks the stop signals, starts
// the service and perhaps the folder watcher, and sleeps until a signal comes. Shutdown runs in
// the opposite order: first the watcher, then the service.
int serve(const CommandLine& line) {
    bool watching = line.flags.count("watch") > 0;
    if (watching && line.arguments.empty()) return usage_error("--watch needs at least one music folder");
    if (!watching && !line.arguments.empty()) return usage_error("serve takes no folders without --watch");
    if (!watching && line.option("rescan")) return usage_error("--rescan goes with --watch");
    WatchOptions watch;
    // A given interval turns listening for changes off, so the folders are followed by scans
    // alone. The upper limit of 86400 seconds is one day.
    if (auto rescan = line.option("rescan")) {
        unsigned seconds = 0;
        auto [end, ec] = std::from_chars(rescan->data(), rescan->data() + rescan->size(), seconds);
        if (ec != std::errc() || end != rescan->data() + rescan->size() || seconds == 0 || seconds > 86400)
            return usage_error("--rescan needs a number of seconds from 1 to 86400");
        watch.rescan_interval = std::chrono::seconds(seconds);
        watch.listen = false;
    }
    // Checked even without `--watch`, so a bad `-j` is refused although only the watcher uses the
    // number.
    auto jobs = job_count(line);
    if (!jobs) return usage_error("-j needs a number of jobs from 1 to 256");

    ServiceOptions options;
    // `main` has already refused a command line without `--data`, so the option is there to
    // dereference; the other commands rely on this too.
    options.data_dir = *line.option("data");
    options.image_base = image_base(line);
    // The option replaces the environment's list and is not merged with it. With neither, the
    // default of `ServiceOptions` stays.
    if (auto origins = line.option("allow-origins")) {
        options.allowed_origins = parse_origin_list(*origins);
    } else if (const char* env = std::getenv("ORVEL_ALLOWED_ORIGINS"); env && *env) {
        options.allowed_origins = parse_origin_list(env);
    }
    if (auto url = line.option("listenbrainz-url")) {
        options.listenbrainz_url = *url;
    } else if (const char* env = std::getenv("ORVEL_LISTENBRAINZ_URL"); env && *env) {
        options.listenbrainz_url = env;
    }
    // Looks at the final value, so an address from the environment has to pass as well, though the
    // message names the option.
    if (!options.listenbrainz_url.starts_with("https://") && !options.listenbrainz_url.starts_with("http://"))
        return usage_error("--listenbrainz-url must be an http or https address");
    if (auto listen = line.option("listen")) {
        auto address = parse_listen_address(*listen);
        if (!address) return usage_error(address.error().message);
        options.bind_address = address->host;
        options.port = address->port;
    }
    // Comes before the service starts, so that its threads inherit the blocked signals and
    // `sigwait` below receives them.
    sigset_t stop_signals = block_stop_signals();
    // Without this, writing to a connection the other side has closed could end the whole server;
    // now the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    auto service = CatalogueService::start(options);
    if (!service) return fail(service.error().message);
    // The port is asked of the running service, because with port 0 in the options the real one is
    // known only after it has started.
    std::printf("Listening on http://%s:%u/\n", options.bind_address.c_str(),
                static_cast<unsigned>(service.value()->port()));
    // Output to a pipe or a file is buffered, so without the flush a program waiting for this line
    // would not see it while the server runs.
    std::fflush(stdout);

    // The watcher's thread uses `stop` and `watch` by reference, so both must live until it has
    // been joined.
    std::atomic<bool> stop{false};
    std::thread watcher;
    if (watching) {
        watch.import.data_dir = options.data_dir;
        watch.import.folders = line.arguments;
        watch.import.jobs = *jobs;
        watcher = std::thread([&] {
            watch_folders(watch, stop, [](const std::string& change) {
                std::fprintf(stderr, "orvel-catalogue: watch: %s\n", change.c_str());
                std::fflush(stderr);
            });
        });
    }
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    std::cerr << "orvel-catalogue: stopping\n";
    stop = true;
    // Without `--watch` no thread was started and there is nothing to join. With it, the join
    // waits until `watch_folders` has returned, so no import is still running when the service
    // stops.
    if (watcher.joinable()) watcher.join();
    service.value()->stop();
    return 0;
}

int load(const CommandLine& line) {
    if (line.arguments.size() != 1) return usage_error("load needs one library file");
    std::ifstream file(line.arguments[0]);
    if (!file) return fail("failed to open " + line.arguments[0]);
    std::stringstream text;
    text << file.rdbuf();
    // Exceptions are off, so bad JSON comes back as a discarded value. The file is parsed before
    // the data folder is prepared, so an unreadable library leaves the folder untouched.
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
    if (line.arguments.empty()) return usage_error("import needs at least one music folder");
    ImportOptions options;
    options.data_dir = *line.option("data");
    options.folders = line.arguments;
    auto jobs = job_count(line);
    if (!jobs) return usage_error("-j needs a number of jobs from 1 to 256");
    options.jobs = *jobs;
    // Blocked before the watcher and the import's own threads start, so the signal stays pending
    // for `sigtimedwait` instead of ending the process halfway through a file.
    sigset_t stop_signals = block_stop_signals();
    // The two flags run in opposite directions: `stop` tells the import to end early, and
    // `finished` tells the watcher thread that the import is over.
    std::atomic<bool> stop{false}, finished{false};
    std::thread watcher([&] {
        // The wait is cut into steps of 200 ms because `finished` does not interrupt it; after the
        // import ends, the watcher notices within about one step.
        const timespec tick{0, 200'000'000};
        while (!finished) {
            // A positive result is the number of the signal; a timeout gives -1 and the loop looks
            // at `finished` again. The watcher goes on after a signal, so a second Ctrl+C prints
            // the message once more and does not force an exit.
            if (sigtimedwait(&stop_signals, nullptr, &tick) > 0) {
                stop = true;
                std::fputs("\norvel-catalogue: stopping after the files being prepared\n", stderr);
            }
        }
    });
    auto summary = import_music(options, stop);
    // Set and joined before the summary is looked at, so the failure return below does not destroy
    // a thread that is still running, which would end the process.
    finished = true;
    watcher.join();
    if (!summary) return fail(summary.error().message);
    std::printf("%s: %d added, %d updated, %d removed, %d failed, %d unchanged",
                summary->interrupted ? "Interrupted" : "Imported", summary->added, summary->updated, summary->removed,
                summary->failed, summary->unchanged);
    if (summary->cut > 0) std::printf(", %d with fields cut (see above)", summary->cut);
    std::printf("\n");
    std::fflush(stdout);
    // 130 is 128 plus 2, the number of SIGINT, as shells report it; a stop by SIGTERM gives the
    // same status.
    return summary->interrupted ? 130 : 0;
}

// A whole decimal number of an option, or the default when the option is not given.
orvel::Result<std::int64_t> number_option(const CommandLine& line, const char* name, std::int64_t fallback) {
    auto text = line.option(name);
    if (!text) return fallback;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    // Text after the digits ("12k"), an empty value, a number too large for 64 bits and a negative
    // one are all refused; 0 is accepted here.
    if (ec != std::errc() || end != text->data() + text->size() || value < 0)
        return orvel::make_error(std::string("--") + name + " needs a whole number, not " + *text);
    return value;
}

// Fills an empty data folder with a synthetic library of rows only (no media), for benchmarks.
int synthesize(const CommandLine& line) {
    if (!line.arguments.empty()) return usage_error("synthesize takes no arguments");
    SyntheticOptions options;
    // The fallbacks are the values `SyntheticOptions` starts with, so the defaults are kept in
    // that type and not repeated here.
    auto tracks = number_option(line, "tracks", options.tracks);
    auto albums = number_option(line, "albums", options.albums);
    // The seed is read as a signed number, so the largest one accepted is 9223372036854775807,
    // although the field is unsigned.
    auto seed = number_option(line, "seed", static_cast<std::int64_t>(options.seed));
    // All three are parsed first and the first bad one in this order is reported, before the data
    // folder is touched.
    for (const auto* r : {&tracks, &albums, &seed})
        if (!*r) return fail(r->error().message);
    options.tracks = tracks.value();
    options.albums = albums.value();
    options.seed = static_cast<std::uint64_t>(seed.value());
    auto data_dir = *line.option("data");
    if (auto r = prepare_data_folder(data_dir); !r) return fail(r.error().message);
    auto db = Database::open(database_path(data_dir));
    if (!db) return fail(db.error().message);
    // A steady clock, so setting the system time during a long run does not distort the figures.
    // The stage lines show the time since this point, not the length of each stage.
    auto started = std::chrono::steady_clock::now();
    auto summary = synthesize_library(**db, options, [&](const char* stage) {
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "synthesize: %s (%.1f s)\n", stage, seconds);
    });
    if (!summary) return fail(summary.error().message);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The casts make the arguments match `%lld` on platforms where a 64-bit integer is `long`.
    std::printf("Synthesized %lld artists, %lld releases, %lld tracks, %lld genres in %.1f s\n",
                static_cast<long long>(summary->artists), static_cast<long long>(summary->albums),
                static_cast<long long>(summary->tracks), static_cast<long long>(summary->genres), seconds);
    return 0;
}

}  // namespace

// Answers help and version first, then parses the line, checks the command and `--data`, and hands
// over to the command's function, whose result is the exit status.
int main(int argc, char** argv) {
    if (argc == 2 && orvel::cli::is_help_word(argv[1])) {
        std::cout << kProgram.usage;
        return 0;
    }
    // Holds only when it is the sole argument; after a command, `--version` goes to the parser
    // like any other word.
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::cout << orvel::cli::version_line(kProgram.name) << "\n";
        return 0;
    }
    // "orvel-catalogue serve --help" asks for the same help.
    for (int i = 1; i < argc; ++i) {
        if (orvel::cli::is_help_word(argv[i])) {
            std::cout << kProgram.usage;
            return 0;
        }
    }
    // The first list names the options that take a value, read with `option`; the second the
    // switches, looked up in `flags`.
    auto line = parse_command_line(argc, argv,
                                   {"data", "listen", "image-base", "allow-origins", "jobs", "rescan", "tracks",
                                    "albums", "seed", "listenbrainz-url"},
                                   {"small", "watch"});
    if (!line) return usage_error(line.error().message);
    // Has to match the branches below: a name added here without a branch of its own would fall
    // through to the demo.
    static const std::set<std::string> commands = {"serve", "load", "import", "demo", "synthesize"};
    if (!commands.count(line->command)) {
        // A command that begins with a dash is most likely an option put first, so the message
        // calls it that.
        if (line->command.starts_with("-")) return usage_error("unknown option " + line->command);
        return usage_error("unknown command " + line->command);
    }
    // Every command needs the data folder, so it is checked once here, and their functions use the
    // value without asking again.
    if (!line->option("data")) return usage_error("--data DIR is required");
    if (line->command == "serve") return serve(*line);
    if (line->command == "load") return load(*line);
    if (line->command == "import") return import_folders(*line);
    if (line->command == "synthesize") return synthesize(*line);
    // Only `demo` is left at this point, as the set above let no other name through.
    if (!line->arguments.empty()) return usage_error("demo takes no arguments");
    auto built = build_demo(*line->option("data"), line->flags.count("small") > 0, image_base(*line));
    if (!built) return fail(built.error().message);
    return 0;
}
