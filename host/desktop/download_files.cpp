/*
 * Saves a download in two stages: begin creates an empty hidden file in the target folder, and
 * finish gives it the first free name once its content is complete. The temporary path doubles as
 * the ownership mark: while it is non-empty, this object must remove the file, which the
 * destructor and move assignment do through discard. The temporary file sits in the target folder
 * because neither a hard link nor a rename can cross file systems.
 */
#include "host/desktop/download_files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace orvel::desktop {
namespace {

// Leaves room for the number added later: the longest suffix, " (9999)", brings a name to 207
// bytes.
constexpr std::size_t kMaxNameBytes = 200;

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cut_utf8(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // text[end] is the first byte to be dropped. If it is a continuation byte, the cut moves back
    // to the start of that character: "aé" is three bytes, and a limit of 2 gives "a".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
}

// "name.ext" → ("name", ".ext"); a name without a dot, or only a leading one, has no extension.
std::pair<std::string, std::string> split_extension(const std::string& name) {
    // The last dot counts, so "archive.tar.gz" is numbered as "archive.tar (1).gz".
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string candidate_name(const std::string& name, int number) {
    if (number == 0) return name;
    auto [stem, extension] = split_extension(name);
    return stem + " (" + std::to_string(number) + ")" + extension;
}

std::string system_text(int error) { return std::strerror(error); }

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    // Only the last path element counts, whichever separator the suggestion used.
    auto slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    for (char c : suggested) {
        unsigned char u = static_cast<unsigned char>(c);
        name += (u < 0x20 || u == 0x7F) ? '_' : c;
    }
    // Leading dots would hide the file, and a suggestion of ".." must not survive as a name: it
    // becomes empty here and ends as "download".
    std::size_t first = name.find_first_not_of(". ");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    name = cut_utf8(std::move(name), kMaxNameBytes);
    return name.empty() ? std::string("download") : name;
}

PendingDownload::PendingDownload(std::string folder, std::string name, std::string temporary)
    : folder_(std::move(folder)), name_(std::move(name)), temporary_(std::move(temporary)) {}

// The source's temporary path is emptied explicitly, so its destructor does not delete the file
// that now belongs here.
PendingDownload::PendingDownload(PendingDownload&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temporary_(std::exchange(other.temporary_, {})) {}

PendingDownload& PendingDownload::operator=(PendingDownload&& other) noexcept {
    if (this != &other) {
        // Removes the file held so far, which would otherwise be left behind. The self-check above
        // keeps a self-assignment from deleting its own file.
        discard();
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        temporary_ = std::exchange(other.temporary_, {});
    }
    return *this;
}

PendingDownload::~PendingDownload() { discard(); }

Result<PendingDownload> PendingDownload::begin(const std::string& folder, std::string_view suggested_name) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return make_error("failed to create the Downloads folder " + folder + ": " + ec.message());
    std::string name = safe_download_name(suggested_name);
    std::string pattern = folder + "/." + cut_utf8(name, 100) + ".XXXXXX.part";
    // The 5 is the length of ".part", which tells mkstemps where the X's end. It writes the chosen
    // characters into pattern, which from then on is the real path.
    int fd = ::mkstemps(pattern.data(), 5);
    if (fd < 0) return make_error("failed to create a file in " + folder + ": " + system_text(errno));
    ::close(fd);
    return PendingDownload(folder, std::move(name), std::move(pattern));
}

Result<std::string> PendingDownload::finish() {
    if (temporary_.empty()) return make_error("failed to save the download: it was already finished or dropped");
    // link() never replaces an existing file, so a name another program took meanwhile is skipped.
    for (int number = 0; number < 10000; ++number) {
        std::string target = folder_ + "/" + candidate_name(name_, number);
        int linked = ::link(temporary_.c_str(), target.c_str());
        if (linked == 0) {
            ::unlink(temporary_.c_str());
        } else if (errno == EPERM || errno == ENOTSUP) {
            // A folder without hard links (a FAT drive): a rename that refuses to replace.
            linked = ::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
        }
        if (linked == 0) {
            // Gives up ownership, so the destructor leaves the saved file alone and a second
            // finish reports an error.
            temporary_.clear();
            return target;
        }
        // Only a taken name moves on to the next number. On other errors the temporary file stays
        // owned, so it is removed on discard or destruction.
        if (errno != EEXIST) return make_error("failed to save the download as " + target + ": " + system_text(errno));
    }
    return make_error("failed to save the download: every name like " + name_ + " is taken");
}

void PendingDownload::discard() {
    if (temporary_.empty()) return;
    ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace orvel::desktop
