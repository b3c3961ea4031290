#include "catalogue/src/demo/demo.h"

#include "catalogue/src/demo/demo_library.h"
#include "catalogue/src/demo/media_builder.h"
#include "catalogue/src/library/loader.h"
#include "catalogue/src/service.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvel::catalogue {
namespace {

// One line that rewrites itself on a terminal, and one line per step elsewhere.
class Progress {
public:
    explicit Progress(std::size_t total) : total_(total), terminal_(isatty(STDERR_FILENO)) {}
    void step(const std::string& what) {
        std::lock_guard lock(mu_);
        ++done_;
        std::string line = "[" + std::to_string(done_) + "/" + std::to_string(total_) + "] " + what;
        if (terminal_)
            std::fprintf(stderr, "\r\033[K%s", line.c_str());
        else
            std::fprintf(stderr, "%s\n", line.c_str());
        if (terminal_ && done_ == total_) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    std::size_t total_;
    std::size_t done_ = 0;
    bool terminal_;
    std::mutex mu_;
};

// Runs the jobs on a few threads; the first failure stops the rest from starting.
Result<void> run_jobs(const std::vector<std::function<Result<void>()>>& jobs) {
    std::atomic<std::size_t> next{0};
    std::mutex mu;
    std::optional<Error> failure;
    auto worker = [&] {
        for (;;) {
            {
                std::lock_guard lock(mu);
                if (failure) return;
            }
            auto index = next++;
            if (index >= jobs.size()) return;
            if (auto r = jobs[index](); !r) {
                std::lock_guard lock(mu);
                if (!failure) failure = r.error();
            }
        }
    };
    unsigned count = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < count; ++i) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    if (failure) return *failure;
    return {};
}

}  // namespace

Result<void> build_demo(const std::string& data_dir, bool small, const std::string& image_base) {
    if (auto r = prepare_data_folder(data_dir); !r) return r;
    auto db = Database::open(database_path(data_dir));
    if (!db) return db.error();
    auto loaded = catalogue_loaded(**db);
    if (!loaded) return loaded.error();
    if (loaded.value()) {
        std::fprintf(stderr, "The demo library in %s is already built.\n", data_dir.c_str());
        return {};
    }
    auto plan = demo_plan(small, image_base);
    Progress progress(plan.images.size() + plan.tracks.size() + 1);
    std::vector<std::function<Result<void>()>> jobs;
    for (const auto& image : plan.images)
        jobs.push_back([&, image] {
            auto r = build_image(data_dir, image);
            if (r) progress.step("image " + image.file);
            return r;
        });
    for (const auto& track : plan.tracks)
        jobs.push_back([&, track] {
            auto r = build_track_media(data_dir, track);
            if (r) progress.step("track " + track.media_dir + " " + track.title);
            return r;
        });
    if (auto r = run_jobs(jobs); !r) return wrap_error("failed to build demo media", r.error());
    auto summary = load_library(**db, plan.library);
    if (!summary) return wrap_error("failed to load demo library", summary.error());
    progress.step("catalogue: " + std::to_string(summary->artists) + " artists, " + std::to_string(summary->releases) + " releases, " +
                  std::to_string(summary->tracks) + " tracks");
    return {};
}

}  // namespace orvel::catalogue
