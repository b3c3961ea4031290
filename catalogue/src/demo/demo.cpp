/*
 * Builds the demo library in a data folder: the plan is made first, then pictures and tracks in
 * parallel, and the catalogue is loaded last. The parallel jobs share the plan for reading, a
 * loudness list with one slot per track and the first failure, which a mutex guards. Because
 * loading waits for the media jobs, a failed one leaves the catalogue unfilled.
 */
#include "catalogue/src/demo/demo.h"

#include "catalogue/src/cli/parallel.h"
#include "catalogue/src/cli/progress.h"
#include "catalogue/src/demo/artwork.h"
#include "catalogue/src/demo/demo_library.h"
#include "catalogue/src/demo/media_builder.h"
#include "catalogue/src/library/loader.h"
#include "catalogue/src/service.h"

#include <cstdio>
#include <mutex>
#include <optional>

namespace orvel::catalogue {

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
    // Job 0 draws every picture; the others make one track each.
    Progress progress("demo", plan.tracks.size() + 2);
    // Sized up front so that each job writes only its own element and needs no lock.
    std::vector<Loudness> loudness(plan.tracks.size());
    std::mutex mu;
    std::optional<Error> failure;
    run_parallel(plan.tracks.size() + 1, default_job_count(), [&](std::size_t index) {
        if (index == 0) {
            auto r = write_artwork(data_dir, plan.images);
            if (r) progress.step(std::to_string(plan.images.size()) + " pictures");
            if (r) return true;
            // Several jobs may fail at about the same time; the first error recorded is the one
            // reported.
            std::lock_guard lock(mu);
            if (!failure) failure = r.error();
            return false;
        }
        // Job 0 is the pictures, so track jobs are shifted by one.
        const auto& track = plan.tracks[index - 1];
        auto r = build_track_media(data_dir, track);
        if (r) {
            loudness[index - 1] = r.value();
            progress.step(track.media_dir + " " + track.title);
            return true;
        }
        std::lock_guard lock(mu);
        if (!failure) failure = r.error();
        return false;
    });
    // run_parallel has joined its threads by now, so this read needs no lock.
    if (failure) {
        progress.finish();
        return wrap_error("failed to build demo media", *failure);
    }
    // Has to come before load_library, which is given the measured values as part of the JSON.
    set_track_loudness(plan, loudness);
    auto summary = load_library(**db, plan.library);
    if (!summary) return wrap_error("failed to load demo library", summary.error());
    progress.step("catalogue: " + std::to_string(summary->artists) + " artists, " + std::to_string(summary->releases) +
                  " releases, " + std::to_string(summary->tracks) + " tracks");
    progress.finish();
    return {};
}

}  // namespace orvel::catalogue
