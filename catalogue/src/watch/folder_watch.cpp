/*
 * Watches music folders and runs the importer when their audio files change. Watch has two ways to
 * notice changes: inotify events, which take turns into flags and a table of files being written,
 * and periodic snapshots compared with the previous one. Both end in import_changes, which passes
 * on the files that are still incomplete so the importer can postpone them. If inotify cannot be
 * set up, or fails later while the folders are being watched anew, control moves to scan_loop and
 * stays there until stop is set. Everything runs on the calling thread, so the state has no lock.
 */
#include "catalogue/src/watch/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace orvel::catalogue {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// IN_ONLYDIR is not an event but a condition: adding a watch on something that is no longer a
// folder fails with ENOTDIR, which add_folder tolerates.
constexpr std::uint32_t kWatchedEvents = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM |
                                         IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR;

// Size and time of every audio file under the folders, as the importer sees them.
using Snapshot = std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>>;

// A root that cannot be opened sets ec and adds no files, so its earlier files look removed to the
// comparison in scan_loop.
Snapshot snapshot_of(const std::vector<std::string>& roots) {
    Snapshot files;
    for (const auto& root : roots) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec) || !is_audio_file_name(it->path().filename().string())) continue;
            auto size = it->file_size(ec);
            auto time = it->last_write_time(ec);
            if (!ec) files[it->path().string()] = {size, time};
            ec.clear();
        }
    }
    return files;
}

// The music folders as the importer names them (canonical), or an error naming the first that is not one.
Result<std::vector<std::string>> canonical_roots(const std::vector<std::string>& folders) {
    std::vector<std::string> roots;
    for (const auto& folder : folders) {
        std::error_code ec;
        auto root = fs::canonical(folder, ec);
        // One bad folder fails the whole list, and watch_folders then returns before anything is
        // watched or imported.
        if (ec || !fs::is_directory(root, ec))
            return make_error("failed to watch music folder " + folder + ": not a readable folder");
        roots.push_back(root.string());
    }
    return roots;
}

// Holds references to the options, the stop flag and the log function, so all three must outlive
// it. It owns the inotify descriptor, which is -1 whenever there is none to close.
class Watch {
public:
    Watch(const WatchOptions& options, std::vector<std::string> roots, const std::atomic<bool>& stop,
          const std::function<void(const std::string&)>& log)
        : options_(options), roots_(std::move(roots)), stop_(stop), log_(log) {}

    ~Watch() {
        if (inotify_ >= 0) close(inotify_);
    }

    void run() {
        if (options_.listen) {
            if (auto listening = listen(); !listening) {
                log_("inotify cannot watch the folders (" + listening.error().message + "); scanning them every " +
                     seconds_text(options_.rescan_interval) + " instead");
                // listen may have failed halfway, with some folders already watched; closing the
                // descriptor drops those watches as well. The -1 then selects scan_loop below and
                // keeps the destructor from closing it again.
                if (inotify_ >= 0) close(inotify_);
                inotify_ = -1;
            } else {
                log_("watching " + std::to_string(roots_.size()) + (roots_.size() == 1 ? " folder" : " folders") +
                     " for changes");
            }
        } else {
            log_("scanning the folders for changes every " + seconds_text(options_.rescan_interval));
        }
        // The watches and the snapshot come before the first import on purpose. A file that
        // changes during that import is then queued as an event or differs from the snapshot at
        // the next scan; in the opposite order it could be missed.
        previous_ = snapshot_of(roots_);
        import_changes({});  // what changed while nobody was watching
        if (inotify_ >= 0) {
            listen_loop();
        } else {
            scan_loop();
        }
    }

private:
    // Works in tenths and cuts off the rest: 30000 ms gives "30 s", 1500 ms gives "1.5 s" and 1990
    // ms gives "1.9 s".
    static std::string seconds_text(std::chrono::milliseconds interval) {
        auto tenths = interval.count() / 100;
        return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
    }

    Result<void> listen() {
        // Non-blocking, so that listen_loop can read until the queue is empty without getting
        // stuck on the last read.
        inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) return make_error(std::strerror(errno));
        for (const auto& root : roots_)
            if (auto added = add_tree(root); !added) return added;
        return {};
    }

    // Watches `dir` and every folder below it (symbolic links are not followed, as the importer does not).
    Result<void> add_tree(const std::string& dir) {
        // The folder is watched before its contents are walked, so a subfolder created meanwhile
        // is found by the walk, reported as an event, or both. Meeting it twice is harmless:
        // inotify returns the same descriptor for a folder it already watches.
        if (auto added = add_folder(dir); !added) return added;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                if (auto added = add_folder(it->path().string()); !added) return added;
        }
        return {};
    }

    Result<void> add_folder(const std::string& dir) {
        int wd = inotify_add_watch(inotify_, dir.c_str(), kWatchedEvents | IN_DONT_FOLLOW);
        if (wd >= 0) {
            folders_[wd] = dir;
            return {};
        }
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return {};  // gone already, or not ours to read
        if (errno == ENOSPC)
            return make_error("the limit of inotify watches is reached; raise fs.inotify.max_user_watches");
        return make_error("failed to watch " + dir + ": " + std::strerror(errno));
    }

    // Watches the folders anew: after a folder has moved, the paths the old watches stand for are wrong.
    Result<void> rewatch() {
        // Events still queued for the old descriptors no longer find an entry in folders_, and
        // take drops them.
        for (const auto& [wd, dir] : folders_) inotify_rm_watch(inotify_, wd);
        folders_.clear();
        for (const auto& root : roots_)
            if (auto added = add_tree(root); !added) return added;
        return {};
    }

    void listen_loop() {
        alignas(inotify_event) char buffer[64 * 1024];
        while (!stop_) {
            pollfd waiting{inotify_, POLLIN, 0};
            // The 200 ms limit keeps the loop turning without events, so that stop and the time
            // limits below are still looked at.
            if (poll(&waiting, 1, 200) > 0) {
                for (;;) {
                    ssize_t got = read(inotify_, buffer, sizeof buffer);
                    if (got <= 0) break;
                    for (char* at = buffer; at < buffer + got;) {
                        auto* event = reinterpret_cast<inotify_event*>(at);
                        take(*event);
                        // Events vary in size: each is followed by len bytes of name, padding
                        // included.
                        at += sizeof(inotify_event) + event->len;
                    }
                }
            }
            if (needs_rewatch_) {
                needs_rewatch_ = false;
                // The folders may have changed so much that they can no longer all be watched.
                // scan_loop then runs until stop is set, so the return after it ends the watch.
                if (auto again = rewatch(); !again) {
                    log_("inotify cannot watch the folders any longer (" + again.error().message +
                         "); scanning them every " + seconds_text(options_.rescan_interval) + " instead");
                    close(inotify_);
                    inotify_ = -1;
                    import_changes({});
                    scan_loop();
                    return;
                }
            }
            auto now = Clock::now();
            // A writer that stopped writing long ago and never closed its file: take the file as it is.
            for (auto it = writing_.begin(); it != writing_.end();) {
                if (now - it->second >= options_.abandoned_after) {
                    it = writing_.erase(it);
                    // last_change_ stays as it is, so the file does not start a new quiet period;
                    // if nothing else changed lately, the import follows in this same pass.
                    dirty_ = true;
                } else {
                    ++it;
                }
            }
            // Each change restarts the wait. With quiet at 1000 ms and events at 0, 600 and 1200
            // ms, the import starts at the first pass from 2200 ms on. Files still being written
            // are postponed, and their closing event sets dirty_ again for another import.
            if (dirty_ && now - last_change_ >= options_.quiet) {
                dirty_ = false;
                std::set<std::string> postponed;
                for (const auto& [path, since] : writing_) postponed.insert(path);
                import_changes(postponed);
            }
        }
    }

    // Turns one event into state and never imports by itself, so a burst of events ends in a
    // single import.
    void take(const inotify_event& event) {
        if (event.mask & IN_Q_OVERFLOW) {  // events were lost: the next import looks at everything anyway
            note_change();
            return;
        }
        if (event.mask & IN_IGNORED) {
            folders_.erase(event.wd);
            return;
        }
        auto folder = folders_.find(event.wd);
        if (folder == folders_.end()) return;
        if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // A watched folder itself was deleted or moved, so the path stored for its descriptor
            // can no longer be relied on.
            needs_rewatch_ = true;
            note_change();
            return;
        }
        // Without a name the event is about the watched folder itself, not about an entry in it.
        if (event.len == 0) return;
        std::string path = folder->second + "/" + event.name;
        if (event.mask & IN_ISDIR) {
            // Files put into a new folder before its watch existed cause no events of their own;
            // the import that note_change leads to finds them. A folder moved in may bring a whole
            // tree, hence add_tree.
            if (event.mask & (IN_CREATE | IN_MOVED_TO)) {
                if (auto added = add_tree(path); !added) needs_rewatch_ = true;  // reported by the rewatch
            }
            // Watches follow the folder, not its path: after A is renamed to B, folders_ would
            // still report its files under A.
            if (event.mask & IN_MOVED_FROM) needs_rewatch_ = true;
            note_change();
            return;
        }
        if (!is_audio_file_name(event.name)) return;
        if (event.mask & (IN_CREATE | IN_MODIFY)) {
            writing_[path] = Clock::now();
        } else if (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM)) {
            // Closed after writing, or arrived whole by a rename: complete. Removed: nothing to wait for.
            writing_.erase(path);
        } else if (!(event.mask & IN_ATTRIB)) {
            return;
        }
        // IN_ATTRIB also gets here, but leaves writing_ alone, since a change of attributes does
        // not tell whether a file is complete.
        note_change();
    }

    void note_change() {
        dirty_ = true;
        last_change_ = Clock::now();
    }

    // Scanning: a file that is new or changed since the previous scan is still settling (it may be
    // being copied) and waits for the scan after, when it has held still for a whole interval.
    void scan_loop() {
        // The steps are 200 ms long so that stop is noticed soon, even with a long interval.
        auto next = Clock::now() + options_.rescan_interval;
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (Clock::now() < next) continue;
            next = Clock::now() + options_.rescan_interval;
            auto current = snapshot_of(roots_);
            std::set<std::string> settling;
            bool changed = current.size() != previous_.size();
            for (const auto& [path, stamp] : current) {
                auto before = previous_.find(path);
                if (before == previous_.end() || before->second != stamp) {
                    settling.insert(path);
                    changed = true;
                }
            }
            for (const auto& [path, stamp] : previous_)
                if (!current.count(path)) changed = true;
            previous_ = std::move(current);
            // With a 30 s interval, a file first seen at 30 s is postponed and sets pending_. If
            // it is the same at 60 s, nothing has changed, but pending_ still causes the import
            // that takes it in. At 90 s there is nothing left to do.
            if (changed || pending_) {
                pending_ = !settling.empty();
                import_changes(settling);
            }
        }
    }

    void import_changes(const std::set<std::string>& postponed) {
        // A copy, as the caller's options are const. The canonical roots replace the given folders
        // because the postponed paths are built from those roots and must match the importer's.
        ImportOptions import = options_.import;
        import.folders = roots_;
        import.postponed = postponed;
        import.on_change = log_;
        auto summary = import_music(import, stop_);
        // A failed import is only logged; the loops carry on, and the next change leads to a new
        // attempt.
        if (!summary) log_(summary.error().message);
        for (const auto& path : postponed) log_("waiting for " + path + " to be complete");
    }

    const WatchOptions& options_;
    std::vector<std::string> roots_;
    const std::atomic<bool>& stop_;
    const std::function<void(const std::string&)>& log_;
    int inotify_ = -1;
    std::map<int, std::string> folders_;                // watch descriptor -> folder
    std::map<std::string, Clock::time_point> writing_;  // files open for writing -> last write
    // dirty_: a change not imported yet. needs_rewatch_: the stored folder paths are out of date.
    // pending_: the last import by scan_loop postponed files.
    bool dirty_ = false, needs_rewatch_ = false, pending_ = false;
    Clock::time_point last_change_{};
    Snapshot previous_;  // scanning: the files as the last scan found them
};

}  // namespace

void watch_folders(const WatchOptions& options, const std::atomic<bool>& stop,
                   const std::function<void(const std::string& line)>& log) {
    auto roots = canonical_roots(options.import.folders);
    if (!roots) {
        log(roots.error().message);
        return;
    }
    Watch(options, std::move(*roots), stop, log).run();
}

}  // namespace orvel::catalogue
