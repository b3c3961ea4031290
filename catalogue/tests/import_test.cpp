/*
 * Makes short audio files with ffmpeg, imports them into a test server's data folder and checks
 * the result mostly through the server's HTTP API. The fixtures write their music in prepare_data,
 * and import_music then turns it into the catalogue rows and media folders that the requests read.
 * The main test imports twice, changing the music in between, so its second half depends on ids
 * and a playlist taken from the first. The last test needs no server and calls the tag helpers
 * directly.
 */
#include "catalogue/tests/test_server.h"

#include "catalogue/src/import/importer.h"
#include "catalogue/src/import/tag_reader.h"
#include "catalogue/src/media/process.h"

#include <filesystem>
#include <fstream>

namespace orvel::catalogue::testing {
namespace {

namespace fs = std::filesystem;

struct FixtureFile {
    std::string path;               // under the music folder
    std::vector<std::string> tags;  // "key=value"
    bool artwork = false;
};

// Writes one tone, with ffmpeg choosing the container from the extension in f.path. A failed
// ASSERT returns from this helper alone, so the caller carries on with the failure recorded.
void make_tone(const fs::path& music, const FixtureFile& f, int hz) {
    // The tone lasts 2.5 seconds, the length that the manifest and the shown duration are checked
    // against later.
    std::vector<std::string> args = {"ffmpeg",    "-nostdin", "-y",
                                     "-loglevel", "error",    "-f",
                                     "lavfi",     "-i",       "sine=f=" + std::to_string(hz) + ":d=2.5"};
    // The picture is a second input, so both streams have to be mapped by hand: audio from input
    // 0, and one orange frame from input 1 marked as the attached picture.
    if (f.artwork)
        args.insert(args.end(),
                    {"-f", "lavfi", "-i", "color=c=orange:s=300x200:d=1", "-map", "0:a", "-map", "1:v", "-frames:v",
                     "1", "-c:v", "mjpeg", "-disposition:v", "attached_pic", "-id3v2_version", "3"});
    // Metadata options apply to the output that follows them, so the tags go in before the output
    // path, which is added last.
    for (const auto& tag : f.tags) args.insert(args.end(), {"-metadata", tag});
    args.push_back((music / f.path).string());
    // ffmpeg does not create missing folders. The first call also brings the music folder itself
    // into being, which the log and the .lrc files written later rely on.
    fs::create_directories((music / f.path).parent_path());
    auto made = run_program(args, (music / "ffmpeg.log").string());
    ASSERT_TRUE(made.ok()) << made.error().message;
}

// Tags for rewriting the third track under a new title. Album, artist, date and track number match
// the first version, so the track stays in its release and keeps its place.
std::vector<std::string> with_title(const std::string& title) {
    return {"title=" + title, "track=3", "album=Harbor Lights", "artist=Quillon Marsh", "date=2019"};
}

// A music folder made with ffmpeg: a release of three tracks in FLAC, MP3 (with embedded artwork)
// and Opus, an .lrc beside the first, a file without tags, a truncated file and a text file.
class ImportTest : public CatalogueTest {
protected:
    void prepare_data() override {
        music_ = data_dir() / "music";
        const std::vector<std::string> album = {"album=Harbor Lights", "artist=Quillon Marsh", "date=2019",
                                                "genre=Folk"};
        // Takes the track's own tags by value and appends the shared ones, leaving the album list
        // unchanged for the next call.
        auto with = [&](std::vector<std::string> extra) {
            extra.insert(extra.end(), album.begin(), album.end());
            return extra;
        };
        make_tone(music_, {"Harbor Lights/01 first.flac", with({"title=Lantern Song", "track=1"})}, 330);
        // The "2/3" form covers a track number given with its total; it has to sort as 2.
        make_tone(music_, {"Harbor Lights/02 second.mp3", with({"title=Tidal Verse", "track=2/3"}), true}, 440);
        make_tone(music_, {"Harbor Lights/03 third.opus", with({"title=Moorland Air", "track=3"})}, 550);
        std::ofstream(music_ / "Harbor Lights" / "01 first.lrc")
            << "[00:00.50] Lantern line one\n[00:01.50]<00:01.50>Lantern <00:02.00>line two\n";
        make_tone(music_, {"loose/untagged.flac", {}}, 660);
        make_tone(music_, {"loose/whole.flac", {"title=Broken Bell"}}, 770);
        // Half the file is cut away. FLAC keeps its tags ahead of the audio, so the title "Broken
        // Bell" can still be there while the sound ends early.
        fs::resize_file(music_ / "loose" / "whole.flac", fs::file_size(music_ / "loose" / "whole.flac") / 2);
        fs::rename(music_ / "loose" / "whole.flac", music_ / "loose" / "broken.flac");
        std::ofstream(music_ / "loose" / "notes.txt") << "not music";
        fs::remove(music_ / "ffmpeg.log");
    }

    // Runs one import that is never asked to stop. On an error the failure is recorded and an
    // empty summary comes back, so the caller's count checks still run.
    ImportSummary import() {
        std::atomic<bool> stop{false};
        auto summary = import_music({data_dir().string(), {music_.string()}, 2}, stop);
        EXPECT_TRUE(summary.ok()) << summary.error().message;
        return summary.ok() ? summary.value() : ImportSummary{};
    }

    // Search may return other albums that match the text, so the exact title is picked out and its
    // full record, with tracks, fetched by id. A title that is not found gives a null Json.
    Json album_of(const std::string& title) {
        auto found = client().get("/api/search?q=" + uri_component(title)).json();
        for (const auto& a : found["albums"])
            if (a["title"] == title) return client().get("/api/album/" + a["id"].get<std::string>()).json();
        return Json();
    }

    fs::path music_;
};

TEST_F(ImportTest, ImportsTagsArtworkLyricsAndStreamsThenOnlyWhatChanged) {
    auto first = import();
    // The four are the three album tracks and the untagged file. The text file appears in none of
    // the counts.
    EXPECT_EQ(first.added, 4);
    EXPECT_EQ(first.failed, 1);  // the truncated file, skipped
    EXPECT_EQ(first.unchanged, 0);

    auto c = client();
    auto quillon = c.get("/api/search?q=Quillon").json();
    EXPECT_EQ(quillon["tracks"].size(), 3u);
    EXPECT_EQ(c.get("/api/search?q=Broken%20Bell").json()["tracks"].size(), 0u);

    // The release holds its tracks in tag order, as an album by its artist, with the embedded cover.
    auto album = album_of("Harbor Lights");
    // The checks below read fields and tracks from this object, so the test stops here if album_of
    // found nothing.
    ASSERT_TRUE(album.is_object());
    EXPECT_EQ(album["type"], "album");
    EXPECT_EQ(album["year"], 2019);
    EXPECT_EQ(album["artist"], "Quillon Marsh");
    std::vector<std::string> names;
    for (const auto& t : album["tracks"]) {
        names.push_back(t["name"]);
        EXPECT_TRUE(t["gainDb"].is_number()) << t.dump();
        // ffmpeg's sine source has an amplitude of 1/8, so a peak on a scale of 0 to 1 lies near
        // 0.125, a little above this limit.
        EXPECT_GT(t["peak"].get<double>(), 0.1) << t.dump();
        // The 2.5 seconds show as 0:02, so the half second is not rounded up.
        EXPECT_EQ(t["duration_formatted"], "0:02");
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Lantern Song", "Tidal Verse", "Moorland Air"}));
    for (auto size : {"640x640", "160x160"}) {
        auto cover = album["cover"].get<std::string>();
        // Swaps the seven characters of the size within the address. If the address held no
        // "640x640", find would return npos and replace would throw.
        cover.replace(cover.find("640x640"), 7, size);
        auto image = c.get(cover);
        EXPECT_EQ(image.status, 200) << cover;
        EXPECT_EQ(image.headers.get("Content-Type"), "image/jpeg");
        EXPECT_TRUE(image.body.starts_with("\xff\xd8")) << size;
    }

    // Timed lyrics from the .lrc beside the track.
    auto lantern = album["tracks"][0]["id"].get<std::string>();
    auto lyrics = c.get("/api/lyrics?id=" + lantern).json();
    EXPECT_NE(lyrics["lyrics"].get<std::string>().find("[00:00.50] Lantern line one"), std::string::npos);
    // The search text starts at the first word stamp and leaves out the line stamp before it, so
    // this check is about the word timings alone.
    EXPECT_NE(lyrics["lyrics"].get<std::string>().find("<00:01.50>Lantern <00:02.00>line two"), std::string::npos)
        << "the words keep their timings";

    // Lossless stays FLAC; MP3 becomes AAC, Opus stays Opus: each a DASH manifest and a whole file.
    const std::vector<std::pair<std::string, std::string>> codecs = {
        {"flac", "audio/flac"}, {"mp4a", "audio/mp4"}, {"opus", "audio/ogg"}};
    // codecs[i] belongs to tracks[i], which holds because the track order was checked above.
    for (std::size_t i = 0; i < 3; ++i) {
        auto id = album["tracks"][i]["id"].get<std::string>();
        auto manifest = c.get("/stream?id=" + id + "&format=flac");
        EXPECT_EQ(manifest.status, 200);
        // The closing quote is left out of the search text, so a codec string with a suffix, such
        // as mp4a.40.2, matches as well.
        EXPECT_NE(manifest.body.find("codecs=\"" + codecs[i].first), std::string::npos) << manifest.body;
        if (i == 0) {
            // The FLAC stream declares its exact length and the rate its segments measure.
            EXPECT_NE(manifest.body.find("mediaPresentationDuration=\"PT2.500S\""), std::string::npos) << manifest.body;
            EXPECT_EQ(manifest.body.find("bandwidth=\"128000\""), std::string::npos) << manifest.body;
        }
        auto whole = c.get("/stream?id=" + id + "&format=flac&direct=1");
        EXPECT_EQ(whole.headers.get("Content-Type"), codecs[i].second);
        EXPECT_GT(whole.body.size(), 1000u);
    }

    // A file without tags is named after itself, by an unknown artist, a single.
    auto untagged = c.get("/api/search?q=untagged").json();
    // Element 0 is read next, so a wrong count has to end the test here.
    ASSERT_EQ(untagged["tracks"].size(), 1u);
    EXPECT_EQ(untagged["tracks"][0]["artist"], "Unknown artist");
    EXPECT_EQ(album_of("untagged")["type"], "single");

    // A playlist holding the track that will go.
    c.sign_up("listener");
    auto playlist = c.post("/playlists", Json{{"name", "Mine"}}).json()["id"].get<std::string>();
    // A copy of the track's record, since its id is still needed after the second import has
    // removed the track.
    auto tidal = album["tracks"][1];
    for (const auto& t : {tidal, album["tracks"][2]})
        ASSERT_EQ(c.post("/playlists/" + playlist + "/songs",
                         Json{{"videoId", t["id"]}, {"title", t["name"]}, {"artist", "Quillon Marsh"}})
                      .status,
                  201);

    // Second run: one tag changed, one file deleted, the rest untouched.
    auto moorland_id = album["tracks"][2]["id"].get<std::string>();
    fs::remove(music_ / "Harbor Lights" / "02 second.mp3");
    // Written over the same path, so the importer meets a known file with a new title and not a
    // new file.
    make_tone(music_, {"Harbor Lights/03 third.opus", with_title("Moorland Air Revised")}, 550);
    fs::remove(music_ / "ffmpeg.log");
    auto second = import();
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.updated, 1);
    EXPECT_EQ(second.removed, 1);
    // The first track and the untagged file. The truncated file is counted as failed again, not as
    // unchanged.
    EXPECT_EQ(second.unchanged, 2);
    EXPECT_EQ(second.failed, 1);

    EXPECT_EQ(c.get("/api/search?q=Tidal").json()["tracks"].size(), 0u);
    auto after = album_of("Harbor Lights");
    ASSERT_EQ(after["tracks"].size(), 2u);
    // With three tracks the release was an "album"; the two that are left make it an "ep", so the
    // type follows the current track count.
    EXPECT_EQ(after["type"], "ep");
    EXPECT_EQ(after["tracks"][1]["name"], "Moorland Air Revised");
    EXPECT_EQ(after["tracks"][1]["id"], moorland_id);  // the same track, so playlists keep it
    auto songs = c.get("/playlists/" + playlist).json()["songs"];
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0]["videoId"], moorland_id);
    EXPECT_EQ(c.get("/stream?id=" + tidal["id"].get<std::string>() + "&format=flac").status, 404);

    // Nothing half-made or unused is left in the media folder.
    int folders = 0;
    // Counts the entries directly under media whose names start with "m", each comparison adding 0
    // or 1. The three belong to the two remaining album tracks and the untagged file; a leftover
    // from the deleted, truncated or rewritten file would raise the count.
    for (const auto& entry : fs::directory_iterator(data_dir() / "media"))
        folders += entry.path().filename().string().starts_with("m");
    EXPECT_EQ(folders, 3);
}

// Lyrics in right-to-left scripts, from an .lrc beside the file and from the file's lyrics tag, and
// left-to-right lines under tags written in Arabic.
class ImportDirectionTest : public CatalogueTest {
protected:
    struct Track {
        std::string title;
        std::string lrc;         // beside the file; empty for none
        std::string lyrics_tag;  // in the file; empty for none
        // The answer expected from the lyrics endpoint, not something written into the file.
        bool right_to_left;
    };
    const std::vector<Track> tracks_ = {
        {"Hebrew Night", "[00:00.50] שלום עולם\n[00:01.50] לילה טוב\n", "", true},
        {"Arabic Tag", "", "[00:00.50] يا ليل يا عين\n[00:01.50] قلبي معك", true},
        {"Syriac Hymn", "[00:00.50] ܫܠܡܐ ܥܠܡܐ\n", "", true},
        {"Latin Under Arabic Tags", "[ar:فيروز]\n[00:00.50] Hello my love\n", "", false},
    };

    void prepare_data() override {
        music_ = data_dir() / "music";
        int hz = 300;
        for (const auto& t : tracks_) {
            std::vector<std::string> tags = {"title=" + t.title, "artist=Direction Fixture"};
            if (!t.lyrics_tag.empty()) tags.push_back("lyrics=" + t.lyrics_tag);
            // The pitch is raised before the call, so the tones run 360, 420, 480 and 540 Hz and
            // no two files sound the same. This call also creates the folder that the .lrc file
            // below is written into.
            make_tone(music_, {t.title + ".flac", tags}, hz += 60);
            if (!t.lrc.empty()) std::ofstream(music_ / (t.title + ".lrc")) << t.lrc;
        }
        fs::remove(music_ / "ffmpeg.log");
    }

    fs::path music_;
};

TEST_F(ImportDirectionTest, LyricsRunInTheDirectionOfTheirScript) {
    std::atomic<bool> stop{false};
    auto summary = import_music({data_dir().string(), {music_.string()}, 2}, stop);
    ASSERT_TRUE(summary.ok()) << summary.error().message;
    auto c = client();
    for (const auto& t : tracks_) {
        auto found = c.get("/api/search?q=" + uri_component(t.title)).json();
        ASSERT_FALSE(found["tracks"].empty()) << t.title;
        auto lyrics = c.get("/api/lyrics?id=" + found["tracks"][0]["id"].get<std::string>());
        ASSERT_EQ(lyrics.status, 200) << t.title;
        EXPECT_EQ(lyrics.json()["isRightToLeft"], t.right_to_left) << t.title;
    }
}

TEST(TagReadingTest, ArtistListsTrackNumbersAndRefusals) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> artists = {
        {"Kestrel & Finch", {"Kestrel & Finch"}},
        {"Ana; Bruno", {"Ana", "Bruno"}},
        {"Ana feat. Bruno", {"Ana", "Bruno"}},
        {"  Ana  ", {"Ana"}},
        {"", {}},
    };
    // An ampersand stays inside one name, while a semicolon and "feat." separate two. Empty text
    // gives an empty list, not a list with one empty name.
    for (const auto& [text, want] : artists) EXPECT_EQ(split_artists(text), want) << text;
    // Digits are read from the start up to the first other character: "3/12" gives 3 and "07"
    // gives 7. Text that does not start with a digit gives 0.
    for (auto [text, want] : std::vector<std::pair<std::string, int>>{{"3/12", 3}, {"07", 7}, {"", 0}, {"A1", 0}})
        EXPECT_EQ(leading_number(text), want) << text;
    for (auto name : {"a.FLAC", "b.mp3", "c.opus", "d.m4a", "e.wav", "f.oga"})
        EXPECT_TRUE(is_audio_file_name(name)) << name;
    // "flac" has no dot and ".mp3" has nothing before it, so neither counts as a name with an
    // audio extension.
    for (auto name : {"cover.jpg", "notes.txt", "flac", ".mp3"}) EXPECT_FALSE(is_audio_file_name(name)) << name;
    auto refused = read_tags("/nonexistent/file.flac");
    EXPECT_FALSE(refused.ok());
}

}  // namespace
}  // namespace orvel::catalogue::testing
