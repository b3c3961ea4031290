/*
 * Computes the demo pictures pixel by pixel and has ffmpeg turn them into JPEG files.
 * write_artwork draws each job into a numbered PPM file in a working folder, encodes the whole
 * sequence in one run, then renames the results to the names the jobs ask for. The number in a
 * file name is the only link between a job and its picture, so the job list must keep its order
 * throughout.
 */
#include "catalogue/src/demo/artwork.h"

#include "catalogue/src/media/process.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace orvel::catalogue {
namespace {

namespace fs = std::filesystem;

struct Colour {
    double r, g, b;
};

// The unsigned product wraps at 32 bits, which spreads neighbouring seeds into quite different
// colours; the three channels are its low 24 bits.
Colour colour_of(std::uint32_t seed) {
    auto v = seed * 2654435761u;
    return {static_cast<double>((v >> 16) & 0xff), static_cast<double>((v >> 8) & 0xff), static_cast<double>(v & 0xff)};
}

Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

}  // namespace

std::vector<std::uint8_t> draw_artwork(const ImageJob& job) {
    const int n = kArtworkSize;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(n) * n * 3);
    const Colour c0 = colour_of(job.seed), c1 = colour_of(job.seed + 1), c2 = colour_of(job.seed + 2);
    // The seed also sets the gradient's direction, as whole degrees turned into radians.
    const double angle = (job.seed % 360) * 3.14159265 / 180;
    const double dx = std::cos(angle), dy = std::sin(angle);
    // The centre of the rings lies between 0.25 and 0.74 of the side. Seed 130 gives 640 * 0.55 =
    // 352 across and 640 * 0.27 = 172.8 down.
    const double ring_x = n * (0.25 + (job.seed % 50) / 100.0), ring_y = n * (0.25 + (job.seed / 50 % 50) / 100.0);
    const double ring_gap = 28 + job.seed % 40;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double u = static_cast<double>(x) / n - 0.5, v = static_cast<double>(y) / n - 0.5;
            // u and v run from -0.5 to just under 0.5, so their projection stays within about
            // 0.707 either way; dividing by 1.42, roughly the square's diagonal, brings the result
            // into 0 to 1.
            const double along = std::clamp((u * dx + v * dy) / 1.42 + 0.5, 0.0, 1.0);
            Colour c = along < 0.5 ? mix(c0, c1, along * 2) : mix(c1, c2, (along - 0.5) * 2);
            if (job.portrait) {
                // Head and shoulders in a dark tone of the background.
                const double hx = u, hy = v + 0.08;
                // An ellipse centred a little above the middle, about 0.13 of the side wide and
                // 0.16 high from its centre.
                const bool head = hx * hx / 0.018 + hy * hy / 0.026 < 1;
                const double sy = v - 0.42;
                // The ellipse would reach up to v = 0.175; the first condition cuts it flat at
                // 0.22.
                const bool shoulders = sy > -0.2 && (u * u) / 0.09 + (sy * sy) / 0.06 < 1;
                if (head || shoulders) c = mix(c, Colour{20, 20, 28}, 0.82);
            } else {
                const double d = std::hypot(x - ring_x, y - ring_y);
                // Lightens the first 18% of each ring period: with a gap of 50, distances 0 to 9,
                // 50 to 59 and so on.
                if (std::fmod(d, ring_gap) < ring_gap * 0.18) c = mix(c, Colour{255, 255, 255}, 0.22);
            }
            auto* p = &pixels[(static_cast<std::size_t>(y) * n + x) * 3];
            // Each channel is a blend of values from 0 to 255, so the cast can't overflow; it
            // drops the fraction.
            p[0] = static_cast<std::uint8_t>(c.r);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.b);
        }
    }
    return pixels;
}

Result<void> write_artwork(const std::string& data_dir, const std::vector<ImageJob>& jobs) {
    if (jobs.empty()) return {};
    auto work = fs::path(data_dir) / "images" / ".drawing";
    std::error_code ec;
    // Clears what an earlier run left, so that ffmpeg can't pick up old numbered files after the
    // new ones.
    fs::remove_all(work, ec);
    fs::create_directories(work, ec);
    if (ec) return make_error("failed to create " + work.string() + ": " + ec.message());
    // Numbers start at 1 with five digits, so job 0 is "00001.ppm"; this has to agree with the
    // %05d patterns and -start_number below.
    auto numbered = [&](std::size_t i, const char* ext) {
        char name[32];
        std::snprintf(name, sizeof name, "%05zu.%s", i + 1, ext);
        return work / name;
    };
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        auto pixels = draw_artwork(jobs[i]);
        std::ofstream out(numbered(i, "ppm"), std::ios::binary);
        out << "P6\n" << kArtworkSize << " " << kArtworkSize << "\n255\n";
        out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
        // Flushing before the check makes a failed write, such as a full disk, show up here and
        // not in ffmpeg.
        if (!out.flush()) return make_error("failed to write " + numbered(i, "ppm").string());
    }
    // The log sits in the working folder: it remains after a failed run and goes with the folder
    // after a good one.
    auto log = (work / "ffmpeg.log").string();
    // Each picture also gets a 160-pixel copy beside it, as imported artwork does: list rows and cards
    // ask for that size, and a page then never decodes a 640-pixel picture to show it 44 pixels wide.
    if (auto r = run_program({"ffmpeg",
                              "-nostdin",
                              "-y",
                              "-hide_banner",
                              "-loglevel",
                              "error",
                              "-f",
                              "image2",
                              "-start_number",
                              "1",
                              "-i",
                              (work / "%05d.ppm").string(),
                              "-q:v",
                              "3",
                              "-start_number",
                              "1",
                              (work / "%05d.jpg").string(),
                              "-vf",
                              "scale=" + std::to_string(kThumbnailSize) + ":" + std::to_string(kThumbnailSize),
                              "-q:v",
                              "3",
                              "-start_number",
                              "1",
                              (work / "%05d.small.jpg").string()},
                             log);
        !r)
        return wrap_error("failed to encode the demo pictures", r.error());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        auto target = fs::path(data_dir) / jobs[i].file;
        fs::rename(numbered(i, "jpg"), target, ec);
        if (ec) return make_error("failed to place " + jobs[i].file + ": " + ec.message());
        // replace_extension turns "images/x.jpg" into "images/x.160.jpg".
        fs::rename(numbered(i, "small.jpg"), fs::path(target).replace_extension(".160.jpg"), ec);
        if (ec) return make_error("failed to place the small copy of " + jobs[i].file + ": " + ec.message());
    }
    fs::remove_all(work, ec);
    return {};
}

}  // namespace orvel::catalogue
