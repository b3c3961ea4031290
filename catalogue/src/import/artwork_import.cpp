/*
 * Finds a picture for an imported track and has ffmpeg make two square JPEGs of it, once per
 * distinct source. The source, embedded bytes or a file near the track, is reduced to a hash;
 * under a lock chosen by that hash the caller's lookup is asked first, and a conversion runs when
 * it knows nothing. Results are made under working names in images/, renamed, and then reported
 * through the caller's record callback.
 */
#include "catalogue/src/import/artwork_import.h"
#include "common/text/ascii.h"

#include "catalogue/src/catalogue/image_address.h"
#include "catalogue/src/import/disc_folder.h"
#include "catalogue/src/import/field_limits.h"
#include "catalogue/src/media/process.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace orvel::catalogue {
namespace {

namespace fs = std::filesystem;

// An unkeyed 16-byte digest as 32 lower-case hex digits, high half of each byte first, so 0xA7
// becomes "a7". Without a key the same bytes give the same text on later runs, so stored hashes
// can be matched.
std::string hex_hash(const std::string& bytes) {
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       nullptr, 0);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (auto b : digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

constexpr const char* kUnfinishedPrefix = ".making-";

// The picture beside a track, else, for a disc folder ("CD2"), the one in the release's folder above.
std::optional<std::string> cover_of_track_folder(const fs::path& folder) {
    if (auto beside = cover_file_in(folder.string())) return beside;
    if (disc_folder_of(folder.filename().string()) && folder.has_parent_path())
        return cover_file_in(folder.parent_path().string());
    return std::nullopt;
}

}  // namespace

// An unreadable folder gives no entries and so no picture. Names are matched in lower case but
// ranked by their real bytes: "Folder.jpg" wins over "cover.jpg" because capitals sort first.
std::optional<std::string> cover_file_in(const std::string& folder) {
    std::error_code ec;
    std::optional<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        auto stem = lower(entry.path().stem().string());
        auto ext = lower(entry.path().extension().string());
        bool named = stem == "cover" || stem == "folder" || stem == "front" || stem == "album";
        bool image = ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".webp" || ext == ".bmp";
        // The same choice on every run: the first by name.
        if (named && image && entry.is_regular_file(ec) && (!found || entry.path().string() < *found))
            found = entry.path().string();
    }
    return found;
}

Result<std::optional<std::string>> ArtworkImport::cover_for(const std::string& track_path, const std::string& embedded,
                                                            const Lookup& lookup, const Record& record) {
    std::string source_file, hash;
    if (!embedded.empty()) {
        hash = hex_hash(embedded);
    } else if (auto beside = cover_of_track_folder(fs::path(track_path).parent_path())) {
        std::error_code ec;
        auto stamp = fs::last_write_time(*beside, ec).time_since_epoch().count();
        // On failure file_size returns the largest possible number, so ec is tested after the
        // comparison to keep that from being reported as an oversized picture.
        if (fs::file_size(*beside, ec) > kMaxPictureBytes && !ec)
            return make_error(*beside + " is larger than " + std::to_string(kMaxPictureBytes >> 20) + " MB");
        source_file = *beside;
        // Path, size and modification time stand for the content, which need not be read; a change
        // in one of them gives a new hash and a new conversion.
        hash = hex_hash("file:" + *beside + ":" + std::to_string(fs::file_size(*beside, ec)) + ":" +
                        std::to_string(stamp));
    } else {
        return std::optional<std::string>();
    }
    // One conversion per source, even when many tracks of an album share it.
    std::lock_guard lock(locks_[std::hash<std::string>{}(hash) % locks_.size()]);
    // Asked while the lock is held: a second thread with the same hash waits, then finds the image
    // the first one recorded.
    auto known = lookup(hash);
    if (!known) return known.error();
    if (known.value()) return known.value();

    auto id = new_image_id();
    auto images = fs::path(data_dir_) / "images";
    // Working files sit in images/ itself, so the renames below stay within one folder and need no
    // copying.
    auto work = images / (kUnfinishedPrefix + id);
    std::error_code ec;
    if (!embedded.empty()) {
        source_file = work.string() + ".source";
        std::ofstream out(source_file, std::ios::binary);
        out.write(embedded.data(), static_cast<std::streamsize>(embedded.size()));
        if (!out.flush()) return make_error("failed to write " + source_file);
    }
    // One filter graph makes both sizes from a single decode.
    const std::string kArtworkFilter =
        "[0:v]scale=640:640:force_original_aspect_ratio=increase,crop=640:640,setsar=1,split[a][b];[b]scale=160:160[c]";
    auto big = work.string() + ".jpg", small = work.string() + ".160.jpg", log = work.string() + ".log";
    RunLimits limits;
    limits.stop = stop_;
    limits.time_limit = std::chrono::seconds(60);
    // The filter scales until the shorter side is 640 and crops the middle: 1920x1280 becomes
    // 960x640, then 640x640. The thumbnail is scaled from that square.
    auto made = run_program({"ffmpeg",
                             "-nostdin",
                             "-y",
                             "-hide_banner",
                             "-loglevel",
                             "error",
                             "-max_pixels",
                             std::to_string(kMaxPicturePixels),
                             "-i",
                             source_file,
                             "-filter_complex",
                             kArtworkFilter,
                             "-map",
                             "[a]",
                             "-frames:v",
                             "1",
                             "-q:v",
                             "3",
                             big,
                             "-map",
                             "[c]",
                             "-frames:v",
                             "1",
                             "-q:v",
                             "4",
                             small},
                            log, limits);
    // Names the ".source" copy rather than source_file, which may be the user's own picture beside
    // the track.
    auto cleanup = [&] {
        for (const auto& f : {work.string() + ".source", big, small, log}) fs::remove(f, ec);
    };
    if (!made) {
        cleanup();
        // A timeout is recognised by its wording, so that phrase must stay in step with the
        // message run_program gives.
        if (made.error().message.find("took longer than") != std::string::npos) return made.error();
        return make_error("the artwork could not be read (damaged, or larger than " +
                          std::to_string(kMaxPicturePixels / 1'000'000) + " megapixels)");
    }
    auto file = "images/" + id + ".jpg";
    fs::rename(big, images / (id + ".jpg"), ec);
    if (!ec) fs::rename(small, images / (id + ".160.jpg"), ec);
    if (ec) {
        cleanup();
        return make_error("failed to keep the artwork: " + ec.message());
    }
    cleanup();
    // Recorded after both renames, so a stored id refers to pictures already in place.
    if (auto r = record(id, file, hash); !r) return r.error();
    return std::optional<std::string>(id);
}

// Matches by prefix alone, so it must not run while a conversion is using its working files.
void ArtworkImport::sweep_unfinished() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(data_dir_) / "images", ec)) {
        if (entry.path().filename().string().starts_with(kUnfinishedPrefix)) fs::remove_all(entry.path(), ec);
    }
}

}  // namespace orvel::catalogue
