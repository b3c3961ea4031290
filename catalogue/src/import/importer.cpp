/*
 * Brings the catalogue in line with the audio files under the given music folders. A scan lists
 * the files, and those whose size or time differs from the stored record become work for parallel
 * workers. A worker reads the tags, encodes into a fresh randomly named media folder, and only
 * then stores the track, so the catalogue never points at a half-made folder. Encoding runs
 * unlocked, while one mutex covers the workers' use of the store, the counts and the message
 * lists. Unused media folders must be swept before the workers start, because a folder being
 * filled is not yet known to the store.
 */
#include "catalogue/src/import/importer.h"
#include "common/text/ascii.h"

#include "catalogue/src/catalogue/image_address.h"
#include "catalogue/src/cli/parallel.h"
#include "catalogue/src/cli/progress.h"
#include "catalogue/src/import/artwork_import.h"
#include "catalogue/src/import/field_limits.h"
#include "catalogue/src/import/import_store.h"
#include "catalogue/src/import/release_fields.h"
#include "catalogue/src/import/tag_reader.h"
#include "catalogue/src/service.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <unistd.h>

namespace orvel::catalogue {
namespace {

namespace fs = std::filesystem;

struct SourceFile {
    std::string path;
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    // Set in run() for files that need work: true when the catalogue already has a track from this
    // path, so the import counts as updated and not added.
    bool known = false;
};

// The count starts at the file clock's own epoch, so it serves for comparison with an earlier
// value, not as a date. When ec is set the number means nothing.
std::int64_t modified_ns(const fs::path& path, std::error_code& ec) {
    auto time = fs::last_write_time(path, ec);
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

struct FolderFailure {
    std::string path;
    std::string reason;
};

struct ScanResult {
    std::vector<SourceFile> files;
    // Tracks below these folders are kept by run(), since their absence from `files` proves
    // nothing.
    std::vector<FolderFailure> unreadable;  // folders inside the roots that could not be read
};

// The audio files under the roots, folder by folder (symbolic links to folders are not followed). A
// folder inside that cannot be read is noted and the rest read on; a root that cannot be read fails.
Result<ScanResult> scan(const std::vector<std::string>& roots) {
    ScanResult result;
    for (const auto& root : roots) {
        // A stack of folders still to read takes the place of recursion.
        std::vector<fs::path> folders{root};
        while (!folders.empty()) {
            auto folder = std::move(folders.back());
            folders.pop_back();
            std::error_code ec;
            // If the folder cannot be opened, ec is set and the loop below does not run.
            fs::directory_iterator it(folder, ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                std::error_code entry_ec;
                // is_directory follows links, so the link test is what keeps a link back to a
                // parent folder from looping forever. Links to regular files do pass the test
                // further down.
                if (it->is_directory(entry_ec) && !it->is_symlink(entry_ec)) {
                    folders.push_back(it->path());
                    continue;
                }
                if (!it->is_regular_file(entry_ec) || !is_audio_file_name(it->path().filename().string())) continue;
                SourceFile file{it->path().string(), static_cast<std::int64_t>(it->file_size(entry_ec)), 0, false};
                file.modified_ns = modified_ns(it->path(), entry_ec);
                if (!entry_ec) result.files.push_back(std::move(file));
            }
            // ec may come from opening the folder or from stepping through it. In the second case
            // the files found before the failure stay in the result.
            if (!ec) continue;
            if (folder == root) return make_error("failed to read folder " + root + ": " + ec.message());
            result.unreadable.push_back({folder.string(), ec.message()});
        }
    }
    // Folder iteration has no defined order; sorting gives the work list a repeatable one.
    std::sort(result.files.begin(), result.files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return result;
}

// At most `max_bytes` of the file (and one more, to tell that there was more).
std::string read_text(const fs::path& path, std::size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    std::string s(max_bytes + 1, '\0');
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    // Shrinks to what was really read; a file that cannot be opened gives an empty string.
    s.resize(static_cast<std::size_t>(in.gcount()));
    if (s.starts_with("\xEF\xBB\xBF")) s.erase(0, 3);
    return s;
}

// A .lrc file beside the track with the same name stem.
std::string lrc_beside(const fs::path& track) {
    std::error_code ec;
    // File systems may tell case apart, so three spellings are tried and the first regular file
    // wins.
    for (const char* ext : {".lrc", ".LRC", ".Lrc"}) {
        auto candidate = fs::path(track).replace_extension(ext);
        // The 3 extra bytes make room for a byte order mark. With one present, limit + 4 bytes are
        // read and limit + 1 remain after it is erased, still enough to show that the text was too
        // long.
        if (fs::is_regular_file(candidate, ec)) return read_text(candidate, kMaxLyricsBytes + 3);
    }
    return {};
}

// Gives "m" and 16 lowercase hex digits, two for each of 8 random bytes (0xa7 becomes "a7").
// is_import_media_dir must accept exactly this form, so change the two together.
std::string new_media_dir() {
    unsigned char bytes[8];
    randombytes_buf(bytes, sizeof bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string dir = "m";
    for (auto b : bytes) {
        dir += digits[b >> 4];
        dir += digits[b & 15];
    }
    return dir;
}

// Guards deletion: a name must have 17 characters, an "m" and then digits or lowercase a to f.
// Anything else in the media folder is left alone.
bool is_import_media_dir(const std::string& name) {
    if (name.size() != 17 || name[0] != 'm') return false;
    return std::all_of(name.begin() + 1, name.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(c));
    });
}

// The last line of ffmpeg's complaint that says what was wrong.
std::string damage_reason(const std::string& message) {
    std::istringstream lines(message);
    std::string line, reason;
    while (std::getline(lines, line)) {
        // This closing line also contains "failed" and would replace the real reason, as a later
        // match overwrites an earlier one.
        if (line.find("Conversion failed") != std::string::npos) continue;
        auto l = lower(line);
        if (l.find("error") != std::string::npos || l.find("invalid") != std::string::npos ||
            l.find("failed") != std::string::npos)
            reason = line;
    }
    // Cuts a leading component label: "[flac @ 0x55] invalid data" becomes "invalid data".
    if (auto at = reason.find("] "); reason.starts_with("[") && at != std::string::npos) reason = reason.substr(at + 2);
    return reason.empty() ? "the audio could not be decoded" : "damaged audio (" + reason + ")";
}

// Chooses the stream's codec from the source's: lossless sources become FLAC, AAC and Opus keep
// their codec and are marked for copying, and MP3 and Vorbis are encoded to AAC.
StreamInput stream_input_for(const std::string& path, const SourceTags& tags) {
    StreamInput input;
    // -xerror: a decoding error (a truncated or corrupt file) fails the file instead of passing silently.
    input.input_args = {"-xerror", "-i", path};
    switch (tags.codec) {
        case SourceCodec::flac:
        case SourceCodec::wav:
        case SourceCodec::alac:
            input.codec = StreamCodec::flac;
            break;
        case SourceCodec::aac:
            input.codec = StreamCodec::aac;
            input.copy = true;
            break;
        case SourceCodec::opus:
            input.codec = StreamCodec::opus;
            input.copy = true;
            break;
        case SourceCodec::mp3:
        case SourceCodec::vorbis:
            // AAC at a rate above the source's keeps what the source had.
            input.codec = StreamCodec::aac;
            // A quarter above the source, kept within 192 to 320: 128 gives 160 and is raised to
            // 192, 192 gives 240, 320 gives 400 and is lowered to 320. An unknown rate of 0 ends
            // at 192.
            input.aac_kbps = std::clamp(tags.bitrate_kbps * 5 / 4, 192, 320);
            break;
    }
    return input;
}

// Holds references to the options, the database and the stop flag, so these must outlive it. The
// counts and lists add up over its life, so one object serves one run.
class Importer {
public:
    Importer(const ImportOptions& options, Database& db, const std::atomic<bool>& stop)
        : options_(options), store_(db), stop_(stop), artwork_(options.data_dir, &stop) {}

    // Tracks imported without their artwork, with the reason.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // Files whose fields were too long, with the fields cut (some of these may have failed after).
    const std::vector<std::string>& cut_fields() const { return cut_fields_; }

    Result<ImportSummary> run(std::vector<std::string> roots) {
        auto scanned = scan(roots);
        // An unreadable root ends the run before anything is changed, so its tracks are not
        // mistaken for deleted ones.
        if (!scanned) return scanned.error();
        auto& files = scanned->files;
        auto known = store_.known_sources();
        if (!known) return known.error();
        // Has to stay ahead of run_parallel: a worker's new folder is missing from the store until
        // its track is stored, and a sweep then would delete it.
        if (auto r = sweep_unused_media(); !r) return r.error();

        std::vector<SourceFile> work;
        std::set<std::string> seen;
        for (auto& file : files) {
            // Noted before the postponed check, so a postponed file still counts as present and
            // its track is not removed below.
            seen.insert(file.path);
            if (options_.postponed.count(file.path)) continue;
            auto it = known->find(file.path);
            // Both values must match for the file to be skipped without reading its tags.
            if (it != known->end() && it->second.size == file.size && it->second.modified_ns == file.modified_ns) {
                ++summary_.unchanged;
                continue;
            }
            file.known = it != known->end();
            work.push_back(file);
        }
        std::vector<std::string> gone;
        for (const auto& [path, record] : known.value()) {
            bool under_root = std::any_of(roots.begin(), roots.end(), [&path = path](const std::string& root) {
                // The added slash keeps the root "/music" from claiming "/music2/a.flac". Tracks
                // outside this run's roots are left as they are.
                return path.starts_with(root + "/");
            });
            // A track in a folder that could not be read this time is not gone.
            bool unreadable =
                std::any_of(scanned->unreadable.begin(), scanned->unreadable.end(),
                            [&path = path](const FolderFailure& f) { return path.starts_with(f.path + "/"); });
            if (under_root && !unreadable && !seen.count(path)) gone.push_back(path);
        }

        Progress progress("import", work.size(), !options_.on_change && isatty(STDERR_FILENO) != 0);
        for (const auto& failure : scanned->unreadable) {
            ++summary_.failed;
            progress.note("failed: " + failure.path + ": cannot read the folder: " + failure.reason);
        }
        // Workers stop taking files once the flag is set; run() then still removes what is gone
        // and tidies, as the scan itself was complete.
        run_parallel(work.size(), options_.jobs, [&](std::size_t i) {
            if (stop_) return false;
            import_one(work[i], progress);
            return !stop_;
        });
        progress.finish();
        summary_.interrupted = stop_;
        if (!gone.empty()) {
            // The catalogue lets go of the tracks before their media is deleted. If the run ends
            // in between, the leftover folders are unused and the next sweep takes them.
            auto removed = store_.remove(gone);
            if (!removed) return removed.error();
            summary_.removed = removed.value();
            for (const auto& path : gone) {
                if (auto it = known->find(path); it != known->end()) remove_media(it->second.media_dir);
                report("removed: " + path);
            }
        }
        // Comes after storing and removing, because the kind of a release depends on its final
        // track count.
        if (auto r = store_.tidy(); !r) return r.error();
        return summary_;
    }

private:
    // Prepares one file without the lock, then stores the result under it. The media folder's name
    // is chosen here so that a failed attempt can be cleaned up here too.
    void import_one(const SourceFile& file, Progress& progress) {
        auto media_dir = new_media_dir();
        auto track = prepare(file, media_dir);
        if (!track) {
            remove_media(media_dir);
            // Not counted as failed. The catalogue's record was not touched, so the next run finds
            // the file still new or changed and tries again.
            if (stop_) return;  // cut short by the interruption, not damaged
            std::lock_guard lock(mu_);
            ++summary_.failed;
            if (options_.on_change) {
                report("failed: " + file.path + ": " + track.error().message);
                return;
            }
            progress.note("failed: " + file.path + ": " + track.error().message);
            progress.step(fs::path(file.path).filename().string());
            return;
        }
        std::optional<std::string> old_media;
        {
            // Workers take turns at the database. on_change is also called with the lock held, so
            // a slow callback holds up the other workers.
            std::lock_guard lock(mu_);
            auto stored = store_.store(track.value());
            if (!stored) {
                ++summary_.failed;
                if (options_.on_change) {
                    report("failed: " + file.path + ": " + stored.error().message);
                    return;
                }
                progress.note("failed: " + file.path + ": " + stored.error().message);
            } else {
                ++(file.known ? summary_.updated : summary_.added);
                old_media = stored.value();
                if (options_.on_change)
                    report((file.known ? "updated: " : "added: ") + file.path + " (" + track->artists.front() + " - " +
                           track->title + ")");
            }
        }
        // The old folder goes only after the store has switched the track to the new one, and
        // outside the lock so that the deletion does not delay other workers.
        if (old_media) remove_media(*old_media);
        if (!options_.on_change) progress.step(track->artists.front() + " - " + track->title);
    }

    void report(const std::string& line) {
        if (options_.on_change) options_.on_change(line);
    }

    // Builds the track record and its encoded media. On an error the folder may be left partly
    // filled, and import_one removes it. It takes mu_ itself at several points, so the caller must
    // not hold it.
    Result<ImportedTrack> prepare(const SourceFile& file, const std::string& media_dir) {
        auto tags = read_tags(file.path);
        if (!tags) return tags.error();
        ImportedTrack track;
        track.source_path = file.path;
        track.size = file.size;
        track.modified_ns = file.modified_ns;
        release_fields_from_tags(track, tags.value());
        track.duration_ms = tags->duration_ms;
        track.lyrics = lrc_beside(file.path);
        // A .lrc file beside the track wins over lyrics in the tags; an empty one counts as none.
        if (track.lyrics.empty()) track.lyrics = std::move(tags->lyrics);
        // Runs once the lyrics are in place, so the limits see the text from either source.
        auto cut = bound_fields(track);
        if (tags->picture.size() > kMaxPictureBytes) {
            // An oversized picture is dropped whole, as part of an image is of no use; the cover
            // search then goes on as for a file without one.
            cut.push_back("picture");
            tags->picture.clear();
        }
        if (!cut.empty()) {
            std::string fields;
            for (const auto& name : cut) fields += (fields.empty() ? "" : ", ") + name;
            std::lock_guard lock(mu_);
            cut_fields_.push_back(file.path + ": " + fields);
        }

        // The two callbacks lock just for their store call, so image work between them does not
        // hold up other workers.
        auto cover = artwork_.cover_for(
            file.path, tags->picture,
            [&](const std::string& hash) {
                std::lock_guard lock(mu_);
                return store_.image_by_source(hash);
            },
            [&](const std::string& id, const std::string& image_file, const std::string& hash) {
                std::lock_guard lock(mu_);
                return store_.add_image(id, image_file, hash);
            });
        // A missing cover does not fail the track; the error is kept until the audio has
        // succeeded.
        if (cover) track.cover_image = cover.value();

        auto folder = fs::path(options_.data_dir) / "media" / media_dir;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return make_error("failed to create " + folder.string() + ": " + ec.message());
        // ffmpeg reads a copy without the text tags when one of them is huge.
        auto source = file.path;
        // The copy lies in the new media folder, so a failure on the way removes it along with
        // that folder, and the source file is never altered.
        auto stripped = folder / ("source" + fs::path(file.path).extension().string());
        if (tags->oversized_text) {
            fs::copy_file(file.path, stripped, fs::copy_options::overwrite_existing, ec);
            if (ec) return make_error("failed to copy " + file.path + " to strip its tags: " + ec.message());
            if (auto r = strip_text_tags(stripped.string()); !r) return r.error();
            source = stripped.string();
        }
        auto input = stream_input_for(source, tags.value());
        // Encoding runs at many times the speed of playback; a file that takes longer than its own
        // length and two minutes more is stuck.
        RunLimits limits;
        limits.stop = &stop_;
        limits.time_limit = std::chrono::minutes(2) + std::chrono::milliseconds(track.duration_ms);
        auto loudness = prepare_stream(input, folder.string(), media_dir, limits);
        // Done before the result is checked, so the copy does not stay in a folder that the track
        // will keep.
        if (tags->oversized_text) fs::remove(stripped, ec);
        if (!loudness) {
            if (stop_) return loudness.error();
            // Recognised by its wording, which must stay in step with the message of the time
            // limit. A timeout is reported as it is, not as damaged audio.
            if (loudness.error().message.find("took longer than") != std::string::npos) return loudness.error();
            return make_error(damage_reason(loudness.error().message));
        }
        // Warns only for a file whose audio worked, so a failed file gives one message. When
        // stopping, the artwork may have failed merely because of the interruption.
        if (!cover && !stop_) {
            std::lock_guard lock(mu_);
            warnings_.push_back(file.path + ": " + cover.error().message);
        }
        track.media_dir = media_dir;
        track.codec = input.codec;
        track.loudness = loudness.value();
        return track;
    }

    void remove_media(const std::string& media_dir) {
        // An empty name would make the path below the media folder itself and delete everything in
        // it; this check rules that out.
        if (!is_import_media_dir(media_dir)) return;
        std::error_code ec;
        fs::remove_all(fs::path(options_.data_dir) / "media" / media_dir, ec);
    }

    // Folders of an import that never reached the catalogue (the run was interrupted).
    Result<void> sweep_unused_media() {
        auto used = store_.media_in_use();
        if (!used) return used.error();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fs::path(options_.data_dir) / "media", ec)) {
            auto name = entry.path().filename().string();
            if (is_import_media_dir(name) && !used->count(name)) remove_media(name);
        }
        if (ec) return make_error("failed to read the media folder: " + ec.message());
        artwork_.sweep_unfinished();
        return {};
    }

    const ImportOptions& options_;
    ImportStore store_;
    const std::atomic<bool>& stop_;
    ArtworkImport artwork_;
    // Guards store_, summary_, warnings_ and cut_fields_ while workers run. Outside run_parallel a
    // single thread uses them and takes no lock.
    std::mutex mu_;
    ImportSummary summary_;
    std::vector<std::string> warnings_;
    std::vector<std::string> cut_fields_;
};

}  // namespace

// Goes by the last extension in any case: "Song.FLAC" passes, "song.flac.bak" does not. A name
// that is nothing but an extension, such as ".flac", is refused.
bool is_audio_file_name(const std::string& name) {
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    static const std::set<std::string> kinds = {".flac", ".mp3", ".ogg", ".oga", ".opus", ".m4a", ".mp4", ".wav"};
    return kinds.count(lower(name.substr(dot))) > 0;
}

Result<ImportSummary> import_music(const ImportOptions& options, const std::atomic<bool>& stop) {
    std::vector<std::string> roots;
    for (const auto& folder : options.folders) {
        std::error_code ec;
        // Resolves links and dots, so a folder gives the same stored paths however it was typed,
        // and run() can compare prefixes as plain text.
        auto root = fs::canonical(folder, ec);
        // One bad folder fails the whole call before the database is opened.
        if (ec || !fs::is_directory(root, ec))
            return make_error("failed to open music folder " + folder + ": not a readable folder");
        roots.push_back(root.string());
    }
    if (roots.empty()) return make_error("give at least one music folder");
    if (auto r = prepare_data_folder(options.data_dir); !r) return r.error();
    auto db = Database::open(database_path(options.data_dir));
    if (!db) return db.error();
    Importer importer(options, **db, stop);
    auto summary = importer.run(roots);
    // Printed even when the run failed, since files handled before the failure may have left
    // notes.
    for (const auto& warning : importer.warnings()) std::fprintf(stderr, "artwork skipped: %s\n", warning.c_str());
    for (const auto& note : importer.cut_fields()) std::fprintf(stderr, "fields cut: %s\n", note.c_str());
    // Counts files, not fields: a file with three fields cut has a single entry.
    if (summary) summary->cut = static_cast<int>(importer.cut_fields().size());
    return summary;
}

}  // namespace orvel::catalogue
