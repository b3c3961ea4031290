#include "catalogue/src/demo/demo.h"
#include "catalogue/src/library/loader.h"
#include "catalogue/src/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace orvel::catalogue {
namespace {

// Builds the small demo library for real with ffmpeg: the slowest test of the suite.
TEST(DemoLibraryTest, SmallLibraryIsBuiltOnceWithPlayableMediaAndTimedLyrics) {
    std::random_device random;
    auto dir = std::filesystem::temp_directory_path() / ("orvel-demo-test-" + std::to_string(random()));
    auto built = build_demo(dir.string(), true, "https://images.test.invalid");
    ASSERT_TRUE(built.ok()) << built.error().message;

    auto db = Database::open(database_path(dir.string()));
    ASSERT_TRUE(db.ok());
    auto count = [&](const std::string& sql) {
        auto q = (*db)->query(sql);
        EXPECT_TRUE(q.ok());
        EXPECT_TRUE(q->step().ok());
        return q->int64(0);
    };
    EXPECT_LE(count("SELECT COUNT(*) FROM tracks"), 10);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE media_dir IS NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM lyrics WHERE right_to_left = 1") > 0, true);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE artist_text LIKE '%, %'") > 0, true);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE id NOT IN (SELECT track_id FROM lyrics)") > 0, true);
    EXPECT_EQ(count("SELECT COUNT(*) FROM lyrics WHERE body NOT LIKE '%[%'") > 0, true);
    EXPECT_EQ(count("SELECT COUNT(*) FROM lyrics WHERE body LIKE '%]<00:%'") > 0, true) << "words timed";
    EXPECT_EQ(count("SELECT COUNT(*) FROM import_playlists"), 2);
    EXPECT_GE(count("SELECT COUNT(DISTINCT lang) FROM translations"), 3);
    EXPECT_GE(count("SELECT COUNT(DISTINCT language) FROM lyrics"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM lyrics WHERE language = 'spa'") > 0, true);
    EXPECT_EQ(count("SELECT COUNT(*) FROM artists WHERE biography IS NULL OR image_id IS NULL"), 0);
    // Every track's loudness was measured while its stream was made: a gain towards -14 LUFS and a peak.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE gain_db IS NULL OR peak <= 0 OR peak > 1"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tracks WHERE gain_db < -20 OR gain_db > 20"), 0);

    auto folder = dir / "media" / "t001";
    for (const char* file : {"audio.flac", "init.mp4", "seg-00001.m4s"})
        EXPECT_GT(std::filesystem::file_size(folder / file), 100u) << file;
    // Download formats wait for their first request.
    for (const char* file : {"audio.mp3", "audio.m4a", "audio.ogg", "source.pcm", "ffmpeg.log"})
        EXPECT_FALSE(std::filesystem::exists(folder / file)) << file;
    auto image = count("SELECT COUNT(*) FROM images");
    EXPECT_EQ(image, count("SELECT COUNT(*) FROM artists") + count("SELECT COUNT(*) FROM albums"));
    int pictures = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "images")) {
        EXPECT_EQ(entry.path().extension(), ".jpg") << entry.path();
        EXPECT_GT(entry.file_size(), 1000u) << entry.path();
        if (entry.path().stem().extension() == ".160") continue;
        ++pictures;
        // Beside each picture, the smaller copy that list rows and cards ask for.
        auto small = std::filesystem::path(entry.path()).replace_extension(".160.jpg");
        ASSERT_TRUE(std::filesystem::exists(small)) << small;
        EXPECT_LT(std::filesystem::file_size(small), entry.file_size()) << small;
    }
    EXPECT_EQ(pictures, image);
    std::ifstream manifest(folder / "stream.mpd");
    std::stringstream text;
    text << manifest.rdbuf();
    EXPECT_NE(text.str().find("codecs=\"flac\""), std::string::npos);
    EXPECT_NE(text.str().find("initialization=\"/stream/t001/init.mp4\""), std::string::npos);
    // Two-second media segments, so that a start has little to fetch before the first sound.
    EXPECT_NE(text.str().find("timescale=\"1000000\" duration=\"2000000\""), std::string::npos) << text.str();

    // A second run finds the library and changes nothing.
    auto before = std::filesystem::last_write_time(folder / "audio.flac");
    ASSERT_TRUE(build_demo(dir.string(), true, "https://images.test.invalid").ok());
    EXPECT_EQ(std::filesystem::last_write_time(folder / "audio.flac"), before);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace orvel::catalogue
