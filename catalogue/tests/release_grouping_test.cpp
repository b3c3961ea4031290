#include "catalogue/src/import/disc_folder.h"
#include "catalogue/src/import/release_fields.h"

#include <gtest/gtest.h>

namespace orvel::catalogue {
namespace {

using Names = std::vector<std::string>;

TEST(ReleaseGroupingTest, TagsAndFoldersMakeTheReleaseAListenerExpects) {
    struct Case {
        const char* what;
        std::string path;
        SourceTags tags;
        Names album_artists;
        bool compilation;
        int disc;
        std::string disc_subtitle;
        Names album_artist_sorts;
    };
    auto tags = [](Names artists, Names album_artists, bool compilation = false, int disc = 0) {
        SourceTags t;
        t.title = "Song";
        t.album = "Record";
        t.artists = std::move(artists);
        t.album_artists = std::move(album_artists);
        t.compilation = compilation;
        t.disc_number = disc;
        return t;
    };
    auto sorted = [&](Names artists, Names album_artists, Names artist_sorts, Names album_sorts) {
        auto t = tags(std::move(artists), std::move(album_artists));
        t.artist_sort_names = std::move(artist_sorts);
        t.album_artist_sort_names = std::move(album_sorts);
        return t;
    };
    auto subtitled = [&](int disc, std::string subtitle) {
        auto t = tags({"Band"}, {}, false, disc);
        t.disc_subtitle = std::move(subtitle);
        return t;
    };
    const Case cases[] = {
        {"disc from the tag", "/m/Record/CD1/01.flac", tags({"Band"}, {}, false, 2), {"Band"}, false, 2, "", {}},
        {"disc from the folder", "/m/Record/CD2/01.flac", tags({"Band"}, {}), {"Band"}, false, 2, "", {}},
        {"disc folder with a subtitle",
         "/m/Record/Disc 3 - Live/01.flac",
         tags({"Band"}, {}),
         {"Band"},
         false,
         3,
         "Live",
         {}},
        {"the tag's subtitle wins",
         "/m/Record/Disc 3 - Live/01.flac",
         subtitled(3, "Acoustic"),
         {"Band"},
         false,
         3,
         "Acoustic",
         {}},
        {"a folder of another disc gives no subtitle",
         "/m/Record/Disc 3 - Live/01.flac",
         tags({"Band"}, {}, false, 1),
         {"Band"},
         false,
         1,
         "",
         {}},
        {"no disc anywhere", "/m/Record/01.flac", tags({"Band"}, {}), {"Band"}, false, 1, "", {}},
        {"compilation flag without album artist",
         "/m/Hits/01.mp3",
         tags({"Singer"}, {}, true),
         {"Various Artists"},
         true,
         1,
         "",
         {}},
        {"compilation flag with an album artist",
         "/m/Hits/01.mp3",
         tags({"Singer"}, {"DJ Mixer"}, true),
         {"DJ Mixer"},
         true,
         1,
         "",
         {}},
        {"Various Artists marks a compilation",
         "/m/Hits/01.mp3",
         tags({"Singer"}, {"various artists"}),
         {"various artists"},
         true,
         1,
         "",
         {}},
        {"album artist sort name",
         "/m/R/01.flac",
         sorted({"John Lennon"}, {"The Beatles"}, {}, {"Beatles, The"}),
         {"The Beatles"},
         false,
         1,
         "",
         {"Beatles, The"}},
        {"no album artist: the first artist and their sort name",
         "/m/R/01.flac",
         sorted({"The Beatles", "Billy Preston"}, {}, {"Beatles, The", "Preston, Billy"}, {}),
         {"The Beatles"},
         false,
         1,
         "",
         {"Beatles, The"}},
    };
    for (const auto& c : cases) {
        ImportedTrack track;
        track.source_path = c.path;
        release_fields_from_tags(track, c.tags);
        EXPECT_EQ(track.album_artists, c.album_artists) << c.what;
        EXPECT_EQ(track.compilation, c.compilation) << c.what;
        EXPECT_EQ(track.disc_number, c.disc) << c.what;
        EXPECT_EQ(track.disc_subtitle, c.disc_subtitle) << c.what;
        EXPECT_EQ(track.album_artist_sort_names, c.album_artist_sorts) << c.what;
        EXPECT_EQ(track.album, "Record") << c.what;
    }
}

TEST(ReleaseGroupingTest, SeveralArtistsInOneTagAndNamesThatHoldACommaOrAnd) {
    const std::pair<const char*, Names> cases[] = {
        {"Alpha; Beta", {"Alpha", "Beta"}},
        {"Alpha;Beta; ;Gamma", {"Alpha", "Beta", "Gamma"}},
        {"Alpha feat. Beta", {"Alpha", "Beta"}},
        {"Alpha ft. Beta; Gamma", {"Alpha", "Beta", "Gamma"}},
        {"Alpha featuring Beta", {"Alpha", "Beta"}},
        {"Earth, Wind & Fire", {"Earth, Wind & Fire"}},
        {"Crosby, Stills, Nash & Young", {"Crosby, Stills, Nash & Young"}},
        {"Simon & Garfunkel", {"Simon & Garfunkel"}},
        {"  Lone  ", {"Lone"}},
    };
    for (const auto& [text, names] : cases) EXPECT_EQ(split_artists(text), names) << text;
    EXPECT_EQ(split_values("Rock; Pop;;  Jazz "), (Names{"Rock", "Pop", "Jazz"}));
    EXPECT_EQ(split_values("Hip-Hop/Rap"), (Names{"Hip-Hop/Rap"}));
}

TEST(ReleaseGroupingTest, DiscFoldersAreKnownByTheirNames) {
    const std::tuple<const char*, int, const char*> discs[] = {
        {"CD1", 1, ""},
        {"cd 2", 2, ""},
        {"Disc 2", 2, ""},
        {"disk_3", 3, ""},
        {"CD10", 10, ""},
        {"Disc 2 - Live", 2, "Live"},
        {"CD2 (Bonus)", 2, "Bonus"},
        {"Disc.4: Demos", 4, "Demos"},
    };
    for (const auto& [name, number, subtitle] : discs) {
        auto disc = disc_folder_of(name);
        ASSERT_TRUE(disc) << name;
        EXPECT_EQ(disc->number, number) << name;
        EXPECT_EQ(disc->subtitle, subtitle) << name;
    }
    for (const char* name : {"Discography", "CD1999", "Disc 0", "Cdrom", "Record", "2 CD", ""})
        EXPECT_FALSE(disc_folder_of(name)) << name;
}

}  // namespace
}  // namespace orvel::catalogue
