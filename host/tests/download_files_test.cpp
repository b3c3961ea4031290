/*
 * Checks how a download gets its file name and how its bytes reach the folder. A pending download
 * is begun with a folder and a suggested name, the caller writes to its temporary path, and then
 * it is finished, discarded or simply dropped. Only finishing gives the file a visible final name.
 * The tests work on real files in a folder named after the process id.
 */
#include "host/desktop/download_files.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <set>

using namespace orvel::desktop;
namespace fs = std::filesystem;

namespace {

// Only names the folder; a test or the code under test has to create it. The destructor removes
// the whole tree, so the next test in this process, which gets the same path, starts empty.
struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("orvel-downloads-" + std::to_string(::getpid()));
    ~TempFolder() { fs::remove_all(path); }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(path)) out.insert(entry.path().filename().string());
        return out;
    }
};

void write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(DownloadFiles, NamesKeepTheSuggestionButNoFolders) {
    // Both slash and backslash count as folder separators, a leading dot is dropped, and control
    // characters turn into underscores. When nothing is left, as with "..." or an empty
    // suggestion, the name is "download".
    struct Case {
        const char* suggested;
        const char* expected;
    } cases[] = {
        {"Kestrel - Morning.flac", "Kestrel - Morning.flac"},
        {"../../.bashrc", "bashrc"},
        {"C:\\Users\\x\\song.mp3", "song.mp3"},
        {"a\nb\tc.ogg", "a_b_c.ogg"},
        {"...", "download"},
        {"", "download"},
        {"Été à Paris.m4a", "Été à Paris.m4a"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;
    std::string long_name(150, 'a');
    long_name += "é";  // a two-byte letter across the 200-byte limit is dropped whole
    long_name += std::string(60, 'b');
    auto cut = safe_download_name(long_name);
    EXPECT_LE(cut.size(), 200u);
    EXPECT_EQ(cut.substr(0, 150), std::string(150, 'a'));
}

TEST(DownloadFiles, CompleteFilesTakeTheNextFreeNameAndNeverOverwrite) {
    TempFolder folder;
    fs::create_directories(folder.path);
    write((folder.path / "song.flac").string(), "older");
    std::vector<std::string> saved;
    // song.flac is taken, so round 0 gets "song (1).flac" and round 1 gets "song (2).flac", which
    // therefore holds "bytes 1". The name is looked at after finish, which returns the final path.
    for (int i = 0; i < 2; ++i) {
        auto pending = PendingDownload::begin(folder.path.string(), "song.flac");
        ASSERT_TRUE(pending.ok()) << pending.error().message;
        write(pending->temporary_path(), "bytes " + std::to_string(i));
        auto path = pending->finish();
        ASSERT_TRUE(path.ok()) << path.error().message;
        saved.push_back(fs::path(*path).filename().string());
    }
    EXPECT_EQ(saved, (std::vector<std::string>{"song (1).flac", "song (2).flac"}));
    EXPECT_EQ(read(folder.path / "song.flac"), "older");
    EXPECT_EQ(read(folder.path / "song (2).flac"), "bytes 1");
    // The exact set also proves that no temporary file outlives finish.
    EXPECT_EQ(folder.names(), (std::set<std::string>{"song.flac", "song (1).flac", "song (2).flac"}));
}

TEST(DownloadFiles, AFailedOrDroppedDownloadLeavesNothing) {
    TempFolder folder;
    {
        auto failed = PendingDownload::begin((folder.path / "Downloads").string(), "cut.flac");
        ASSERT_TRUE(failed.ok());
        write(failed->temporary_path(), "half");
        failed->discard();
        auto dropped = PendingDownload::begin((folder.path / "Downloads").string(), "cut.flac");
        ASSERT_TRUE(dropped.ok());
        write(dropped->temporary_path(), "half");
    }
    // The inner block has ended, so both objects are destroyed: one was discarded explicitly, the
    // other relied on its destructor alone. The Downloads folder made by begin stays, but empty.
    EXPECT_TRUE(fs::is_empty(folder.path / "Downloads"));
}

TEST(DownloadFiles, AFolderThatCannotBeMadeIsAClearError) {
    TempFolder folder;
    fs::create_directories(folder.path);
    write((folder.path / "file").string(), "");
    // "file" is a regular file, so no folder can be created beneath it and begin itself must
    // report the failure.
    auto pending = PendingDownload::begin((folder.path / "file" / "Downloads").string(), "x.mp3");
    ASSERT_FALSE(pending.ok());
    EXPECT_NE(pending.error().message.find("failed to create the Downloads folder"), std::string::npos);
}
