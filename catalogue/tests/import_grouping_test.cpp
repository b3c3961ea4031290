/*
 * Makes a small music folder with ffmpeg, imports it and checks how its files were gathered into
 * releases, artists and genres. prepare_data() writes the files and runs the importer, and the
 * test body then reads the outcome through the HTTP API alone. The expected values all follow from
 * the tags and folder names given in prepare_data(), so a change there has to be carried into the
 * test. The fixture library is served as well, which is why some lists are compared whole and
 * others only searched.
 */
#include "catalogue/tests/test_server.h"

#include "catalogue/src/import/importer.h"
#include "catalogue/src/media/process.h"

#include <algorithm>
#include <filesystem>

namespace orvel::catalogue::testing {
namespace {

namespace fs = std::filesystem;

// Writes a tone of 1.5 seconds; ffmpeg takes the format from the file extension, so the same call
// makes FLAC and MP3. A failed ASSERT leaves only this function, not its caller, and the lost file
// then shows in the count of added files.
void make_file(const fs::path& file, const std::vector<std::string>& tags) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel",       "error",
                                     "-f",     "lavfi",    "-i", "sine=f=440:d=1.5"};
    // Each tag is one "key=value" argument behind its own -metadata. They must stand before the
    // output name, because ffmpeg applies options to the file that follows them.
    for (const auto& tag : tags) args.insert(args.end(), {"-metadata", tag});
    args.push_back(file.string());
    // The folder has to exist first: the log is written there, and ffmpeg does not create folders.
    fs::create_directories(file.parent_path());
    auto made = run_program(args, (file.parent_path() / "ffmpeg.log").string());
    ASSERT_TRUE(made.ok()) << made.error().message;
    fs::remove(file.parent_path() / "ffmpeg.log");
}

// A music folder as listeners keep one: a two-disc album in CD1/ and CD2/ with one cover above them
// (the second disc without disc tags), a compilation of two artists without album artist, an EP by
// its release type, a single, and sort names.
class ImportGroupingTest : public CatalogueTest {
protected:
    void prepare_data() override {
        music_ = data_dir() / "music";
        // The genre is a single tag naming two genres, which the importer has to split at the
        // semicolon.
        const std::vector<std::string> two_discs = {
            "album=Double Life",    "album_artist=The Wanderers", "ALBUMARTISTSORT=Wanderers, The",
            "artist=The Wanderers", "ARTISTSORT=Wanderers, The",  "date=2001",
            "genre=Rock;Folk"};
        // Takes the base by value, so the shared tags stay unchanged for the next file.
        auto with = [](std::vector<std::string> base, std::vector<std::string> extra) {
            base.insert(base.end(), extra.begin(), extra.end());
            return base;
        };
        make_file(music_ / "Double Life" / "CD1" / "01.flac",
                  with(two_discs, {"title=Morning Side", "track=1", "disc=1/2"}));
        make_file(music_ / "Double Life" / "CD1" / "02.flac",
                  with(two_discs, {"title=Noon Side", "track=2", "disc=1/2"}));
        // Nothing in these tags says disc 2, and the track numbers repeat those of CD1. The disc
        // has to come from the folder, or the two halves would run into each other.
        make_file(music_ / "Double Life" / "CD2" / "01.flac", with(two_discs, {"title=Evening Side", "track=1"}));
        make_file(music_ / "Double Life" / "CD2" / "02.flac", with(two_discs, {"title=Night Side", "track=2"}));
        auto made = run_program(
            {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=teal:s=320x320:d=1",
             "-frames:v", "1", (music_ / "Double Life" / "cover.jpg").string()},
            (data_dir() / "cover.log").string());
        ASSERT_TRUE(made.ok()) << made.error().message;
        make_file(music_ / "Summer Hits" / "01.mp3",
                  {"title=Beach Song", "artist=Coral Reed", "album=Summer Hits", "compilation=1", "track=1"});
        make_file(music_ / "Summer Hits" / "02.mp3", {"title=Pier Song", "artist=Dune Sisters feat. Coral Reed",
                                                      "album=Summer Hits", "compilation=1", "track=2"});
        for (int i = 1; i <= 4; ++i)
            make_file(music_ / "Tide EP" / ("0" + std::to_string(i) + ".flac"),
                      {"title=Tide " + std::to_string(i), "artist=Coral Reed", "album=Tide", "RELEASETYPE=ep",
                       "track=" + std::to_string(i)});
        // The comma and "&" belong to one artist's name and must not split it. No release type is
        // given either, so "single" has to be worked out.
        make_file(music_ / "Lone" / "01.flac",
                  {"title=Lone Star", "artist=Earth, Wind & Fire Tribute", "album=Lone Star"});
        std::atomic<bool> stop{false};
        auto summary = import_music({data_dir().string(), {music_.string()}, 4}, stop);
        ASSERT_TRUE(summary.ok()) << summary.error().message;
        // Four tracks on two discs, two on the compilation, four on the EP and one single. The
        // cover picture is not counted.
        EXPECT_EQ(summary->added, 11);
        EXPECT_EQ(summary->failed, 0);
    }

    // Looks the title up on one page of 200 and then fetches the release itself. If the title is
    // missing, the failure is recorded and an empty object returned, so the caller's checks fail
    // in turn.
    Json album_titled(const std::string& title) {
        auto list = client().get("/api/browse/albums?limit=200").json();
        for (const auto& album : list["items"])
            if (album["title"] == title) return client().get("/api/album/" + album["id"].get<std::string>()).json();
        ADD_FAILURE() << "no release " << title;
        return Json::object();
    }

    fs::path music_;
};

TEST_F(ImportGroupingTest, DiscsCompilationsTypesAndSortNamesAsAListenerExpects) {
    auto two_discs = album_titled("Double Life");
    // An ASSERT, since tracks 0 and 2 are read by position further down.
    ASSERT_EQ(two_discs["tracks"].size(), 4u);
    EXPECT_EQ(two_discs["type"], "album");
    std::vector<std::pair<std::string, int>> discs;
    for (const auto& t : two_discs["tracks"]) discs.emplace_back(t["name"], t["disc"]);
    // The order counts too: by disc, then by track number.
    EXPECT_EQ(discs, (std::vector<std::pair<std::string, int>>{
                         {"Morning Side", 1}, {"Noon Side", 1}, {"Evening Side", 2}, {"Night Side", 2}}));
    // The cover of the album folder above the disc folders.
    EXPECT_NE(two_discs["cover"].get<std::string>(), "");
    EXPECT_EQ(two_discs["tracks"][2]["album_pic"], two_discs["tracks"][0]["album_pic"]);

    auto compilation = album_titled("Summer Hits");
    EXPECT_EQ(compilation["type"], "compilation");
    EXPECT_EQ(compilation["artist"], "Various Artists");
    EXPECT_EQ(compilation["tracks"].size(), 2u);
    EXPECT_EQ(album_titled("Tide")["type"], "ep");
    EXPECT_EQ(album_titled("Lone Star")["type"], "single");

    // Various Artists has no tracks of its own but the compilation; its performers have it under
    // "appears on", and "A feat. B" made two artists.
    auto various = client().get("/api/artist/Various%20Artists").json();
    EXPECT_TRUE(various["tracks"].empty());
    ASSERT_EQ(various["albums"].size(), 1u);
    EXPECT_EQ(various["albums"][0]["title"], "Summer Hits");
    auto coral = client().get("/api/artist/Coral%20Reed").json();
    // The four tracks of Tide, Beach Song, and Pier Song, where Coral Reed is only the featured
    // artist.
    EXPECT_EQ(coral["tracks"].size(), 6u);
    ASSERT_EQ(coral["appearsOn"].size(), 1u);
    EXPECT_EQ(coral["appearsOn"][0]["title"], "Summer Hits");
    EXPECT_EQ(client().get("/api/artist/Dune%20Sisters").status, 200);
    // Found under the full name, so the name was kept whole.
    EXPECT_EQ(client().get("/api/artist/" + uri_component("Earth, Wind & Fire Tribute")).status, 200);

    // The Wanderers are filed under W; the release types filter the list.
    auto artists = client().get("/api/browse/artists?limit=200").json();
    for (const auto& artist : artists["items"])
        if (artist["name"] == "The Wanderers") {
            EXPECT_EQ(artist["letter"], "W");
            EXPECT_EQ(artist["sortName"], "Wanderers, The");
            EXPECT_EQ(artist["albumCount"], 1);
            EXPECT_EQ(artist["trackCount"], 4);
        }
    // The compilation and EP lists are compared whole, so the fixture library must not bring any
    // of its own.
    auto types = [&](const std::string& type) {
        std::vector<std::string> titles;
        auto list = client().get("/api/browse/albums?type=" + type).json();
        for (const auto& a : list["items"]) titles.push_back(a["title"]);
        return titles;
    };
    EXPECT_EQ(types("compilation"), std::vector<std::string>{"Summer Hits"});
    EXPECT_EQ(types("ep"), std::vector<std::string>{"Tide"});
    auto singles = types("single");  // the loaded fixture library has singles of its own
    EXPECT_NE(std::find(singles.begin(), singles.end(), "Lone Star"), singles.end());
    EXPECT_EQ(std::find(singles.begin(), singles.end(), "Tide"), singles.end());
    // Both genres of the two-disc album count it.
    auto genres = client().get("/api/browse/genres").json();
    std::vector<std::pair<std::string, int>> counts;
    for (const auto& g : genres["items"]) counts.emplace_back(g["name"], g["albumCount"]);
    // Genres come by name, so Folk stands before Rock although the tag has them the other way
    // round.
    EXPECT_EQ(counts, (std::vector<std::pair<std::string, int>>{{"Folk", 1}, {"Rock", 1}}));
}

}  // namespace
}  // namespace orvel::catalogue::testing
