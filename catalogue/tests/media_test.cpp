/*
 * Checks the server's routes for audio and images: manifests and segments, whole files with byte
 * ranges, downloads, offline copies and the image relay. MediaTest writes short, distinct byte
 * strings under the file names the server looks for, so a reply's body shows which file answered.
 * Requests find their track by the title "Night Drive", whose media lie in the folder "night".
 * FullDiskTest instead uses real audio on a tiny mounted file system, to see what happens when a
 * missing format cannot be written.
 */
#include "catalogue/tests/test_server.h"

#include "catalogue/src/media/process.h"
#include "catalogue/src/media/stream_encoder.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace orvel::catalogue::testing {
namespace {

// The addresses are relative here. The number pattern pads to five digits and starts at 1, so the
// first segment is seg-00001.m4s, the name prepare_data writes.
const std::string kManifest =
    "<MPD><Period><AdaptationSet><Representation mimeType=\"audio/mp4\" codecs=\"flac\">"
    "<SegmentTemplate initialization=\"init.mp4\" media=\"seg-$Number%05d$.m4s\" startNumber=\"1\"/>"
    "</Representation></AdaptationSet></Period></MPD>";

// Small stand-ins for the prepared files: the contracts here are types, ranges and names.
class MediaTest : public CatalogueTest {
protected:
    void prepare_data() override {
        auto folder = data_dir() / "media" / "night";
        std::filesystem::create_directories(folder);
        // Puts the folder's public path before the names, so "init.mp4" becomes
        // "/stream/night/init.mp4".
        auto manifest = absolute_segment_addresses(kManifest, "night");
        ASSERT_TRUE(manifest.ok());
        write(folder / "stream.mpd", manifest.value());
        write(folder / "init.mp4", "init-bytes");
        write(folder / "seg-00001.m4s", "segment-one");
        // Fourteen bytes: four letters and then ten digits. The range and file size checks below
        // count on this layout.
        write(folder / "audio.flac", "fLaC0123456789");
        write(folder / "audio.mp3", "ID3-mp3-bytes");
        write(folder / "audio.m4a", "m4a-bytes");
        write(folder / "audio.ogg", "OggS-opus");
        // The letter j ends the hex escape before it; a letter from a to f in that place would be
        // read as part of the escape.
        write(data_dir() / "images" / "nova.jpg", "\xff\xd8jpeg-bytes");
    }
    // Binary mode keeps the bytes as given. The temporary stream closes at the end of the
    // statement, so the file is complete on return. It creates no folders and reports no failure,
    // so the folder has to exist already.
    static void write(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
};

TEST_F(MediaTest, StreamAnswersTheManifestWithAbsoluteSegmentAddressesAndServesTheSegments) {
    auto id = track_id("Night Drive");
    auto c = client();
    auto manifest = c.get("/stream?id=" + id + "&format=flac");
    ASSERT_EQ(manifest.status, 200);
    EXPECT_EQ(manifest.headers.get("Content-Type"), "application/dash+xml");
    EXPECT_NE(manifest.body.find("initialization=\"/stream/night/init.mp4\""), std::string::npos);
    EXPECT_NE(manifest.body.find("media=\"/stream/night/seg-$Number%05d$.m4s\""), std::string::npos);

    for (std::string segment : {"/stream/night/init.mp4", "/stream/night/seg-00001.m4s"}) {
        auto reply = c.get(segment);
        EXPECT_EQ(reply.status, 200) << segment;
        EXPECT_EQ(reply.headers.get("Content-Type"), "audio/mp4") << segment;
    }
    // Each address must miss for its own reason: a real file that is not a segment, encoded
    // slashes that would lead back to a real segment, a folder that does not exist, a segment name
    // with something added, and a step out of the media folder.
    for (std::string refused :
         {"/stream/night/audio.flac", "/stream/night/..%2Fnight%2Finit.mp4", "/stream/other/init.mp4",
          "/stream/night/seg-1.m4s.bak", "/stream/..%2Fimages/init.mp4"})
        EXPECT_EQ(c.get(refused).status, 404) << refused;
}

TEST_F(MediaTest, DirectStreamIsTheWholeFlacFileWithByteRanges) {
    auto id = track_id("Night Drive");
    auto c = client();
    auto whole = c.get("/stream?id=" + id + "&format=flac&direct=1");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.headers.get("Content-Type"), "audio/flac");
    EXPECT_EQ(whole.body, "fLaC0123456789");
    // Both ends of a byte range are included. Bytes 0 to 3 are "fLaC", so 4-7 yields the four
    // bytes "0123", and Content-Range gives the full size of 14.
    auto part = c.request("GET", "/stream?id=" + id + "&format=flac&direct=1", std::nullopt, "Range: bytes=4-7\r\n");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, "0123");
    EXPECT_EQ(part.headers.get("Content-Range"), "bytes 4-7/14");
    // The manifest's address answers the manifest to any request, with a range or asking for audio.
    for (std::string fields : {"Range: bytes=0-\r\n", "Accept: audio/*\r\n"}) {
        auto manifest = c.request("GET", "/stream?id=" + id + "&format=flac", std::nullopt, fields);
        EXPECT_EQ(manifest.headers.get("Content-Type"), "application/dash+xml") << fields;
        EXPECT_TRUE(manifest.body.starts_with("<MPD")) << fields;
    }
}

TEST_F(MediaTest, StreamsOfTheOtherFormatsAreWholeFilesOfThatFormat) {
    auto id = track_id("Night Drive");
    auto c = client();
    struct Case {
        std::string query;
        std::string type;
        // Differs from file to file, so a reply with the right type but taken from another file
        // still fails.
        std::string body;
    };
    // No format is a file any audio element plays; the data saver is the small Opus file, not a full MP3.
    for (const Case& want : std::vector<Case>{{"", "audio/mpeg", "ID3-mp3-bytes"},
                                              {"&format=mp3", "audio/mpeg", "ID3-mp3-bytes"},
                                              {"&format=m4a", "audio/mp4", "m4a-bytes"},
                                              {"&format=data_saver", "audio/ogg", "OggS-opus"}}) {
        auto reply = c.get("/stream?id=" + id + want.query);
        EXPECT_EQ(reply.status, 200) << want.query;
        EXPECT_EQ(reply.headers.get("Content-Type"), want.type) << want.query;
        EXPECT_EQ(reply.body, want.body) << want.query;
    }
}

TEST_F(MediaTest, UnknownTracksAndFormatsAreRefusedEverywhere) {
    auto c = client();
    // The offline route at the end answers 401 without a session, which would hide the 404
    // expected there.
    c.sign_up("mira");
    auto id = track_id("Night Drive");
    auto blue = track_id("Blue");  // known track without media
    // An id that is not a number is treated like an unknown track and gives 404, not 400. The
    // error is JSON on both routes.
    for (const std::string& target : std::vector<std::string>{
             "/stream?id=424242&format=flac", "/stream?id=" + blue + "&format=flac", "/stream?id=abc",
             "/api/download?id=424242&format=mp3", "/api/download?id=" + blue + "&format=flac"}) {
        auto reply = c.get(target);
        EXPECT_EQ(reply.status, 404) << target;
        EXPECT_TRUE(reply.json()["error"].is_string()) << target;
    }
    // The track exists here, so the 400 can only come from the format. Leaving out the id
    // altogether is a 400 too.
    EXPECT_EQ(c.get("/stream?id=" + id + "&format=wav").status, 400);
    EXPECT_EQ(c.get("/api/download?id=" + id + "&format=exe").status, 400);
    EXPECT_EQ(c.get("/stream").status, 400);
    EXPECT_EQ(c.post("/offline/download-stream", {{"videoId", "424242"}, {"format", "mp3"}}).status, 404);
}

TEST_F(MediaTest, DownloadsAreAttachmentsNamedAfterTheSanitizedTitle) {
    auto id = track_id("Night Drive");
    struct Case {
        std::string format, name, type, file_name;
    };
    // Nine characters that file names may not hold each become an underscore. An empty name falls
    // back to the track's title. In the last case the slashes give ".._.._etc_passwd", and the
    // leading dots are then dropped, leaving "_.._etc_passwd".
    for (const auto& k : std::vector<Case>{{"flac", "Night Drive", "audio/flac", "Night Drive.flac"},
                                           {"mp3", "a<b>c:d\"e/f\\g|h?i*j", "audio/mpeg", "a_b_c_d_e_f_g_h_i_j.mp3"},
                                           {"m4a", "", "audio/mp4", "Night Drive.m4a"},
                                           {"data_saver", "../../etc/passwd", "audio/ogg", "_.._etc_passwd.ogg"}}) {
        auto reply = client().get("/api/download?id=" + id + "&format=" + k.format + "&name=" + uri_component(k.name) +
                                  "&thumb=&artist=");
        ASSERT_EQ(reply.status, 200) << k.format;
        EXPECT_EQ(reply.headers.get("Content-Type"), k.type);
        auto disposition = reply.headers.get("Content-Disposition").value_or("");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The closing quote makes the file name exact, while further parameters may follow
        // it.
        EXPECT_EQ(disposition.rfind("attachment; filename=\"" + k.file_name + "\"", 0), 0u) << disposition;
    }
}

TEST_F(MediaTest, OfflineDownloadServesTheFileToTheSessionUserAndRecordsIt) {
    auto id = track_id("Night Drive");
    auto c = client();
    // Names no user at first, so the anonymous request is refused for its missing session and not
    // for a name that does not match.
    Json body{
        {"videoId", id}, {"title", "Night Drive"}, {"artist", "Nova Lane"}, {"thumbnail", "t"}, {"format", "flac"}};
    auto anonymous = client().post("/offline/download-stream", body);
    EXPECT_EQ(anonymous.status, 401);
    EXPECT_TRUE(anonymous.json()["error"].is_string());
    c.sign_up("mira");
    auto other = client();
    other.sign_up("other");
    // From here the body names mira. Another user's session may not act for her and gets 403,
    // while her own session succeeds with the same body.
    body["username"] = "mira";
    EXPECT_EQ(other.post("/offline/download-stream", body).status, 403);

    auto reply = c.post("/offline/download-stream", body);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "fLaC0123456789");
    EXPECT_EQ(reply.headers.get("X-Format"), "flac");
    EXPECT_EQ(reply.headers.get("X-File-Size"), "14");
    auto songs = c.get("/offline-songs?username=mira").json()["songs"];
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs[0]["videoId"], id);
    // The request sends no duration and the file's bytes hold no real audio, so this value has to
    // come from the catalogue.
    EXPECT_EQ(songs[0]["duration"], "1:01");
    // Asked without a username, the list is that of the session's own user, and the refused
    // attempt has left nothing in it.
    EXPECT_TRUE(other.get("/offline-songs").json()["songs"].empty());

    // Refusals carry their reason in `error`, which the page records in the failed job.
    struct Refusal {
        Json body;
        int status;
        std::string error;
    };
    // A blank videoId counts as missing. The data_saver format, which the download route accepts,
    // is refused here. The last body has no format and still gets as far as the track lookup, so
    // leaving the format out is not an error in itself.
    for (const auto& r :
         std::vector<Refusal>{{{{"username", "mira"}, {"format", "mp3"}}, 400, "videoId is required"},
                              {{{"username", "mira"}, {"videoId", " "}}, 400, "videoId is required"},
                              {{{"username", "mira"}, {"videoId", id}, {"format", "data_saver"}},
                               400,
                               "format must be mp3, flac or m4a"},
                              {{{"username", "mira"}, {"videoId", "424242"}}, 404, "Track not found"}}) {
        auto refused = c.post("/offline/download-stream", r.body);
        EXPECT_EQ(refused.status, r.status) << r.body.dump();
        EXPECT_EQ(refused.json()["error"], r.error) << r.body.dump();
    }
    EXPECT_EQ(c.get("/offline-songs?username=mira").json()["songs"].size(), 1u) << "a refused download is not listed";
}

TEST_F(MediaTest, ImageRelayServesOnlyImagesOfItsOwnStore) {
    auto c = client();
    // The address is taken from a search reply, as a page would get it, and already points at the
    // relay.
    auto picture = c.get("/api/search?q=nova").json()["artists"][0]["picture"].get<std::string>();
    auto relayed = c.get(picture);
    ASSERT_EQ(relayed.status, 200);
    EXPECT_EQ(relayed.headers.get("Content-Type"), "image/jpeg");
    EXPECT_EQ(relayed.body, "\xff\xd8jpeg-bytes");
    // Any size the page asks for, and the relay address wrapped once more, name the same image.
    for (const std::string& address : {kImageBase + "/images/0a1b2c3d/4e5f/750x750.jpg", picture})
        EXPECT_EQ(c.get("/api/proxy-image?url=" + uri_component(address)).status, 200) << address;

    struct Case {
        std::string address;
        int status;
    };
    // The refusals differ by cause. Another host, another scheme, text added straight after
    // kImageBase or dot segments in the path give 403. A well-formed address of an image that is
    // not in the store gives 404, and an empty address gives 400.
    for (const auto& k : std::vector<Case>{{"https://example.com/images/0a1b2c3d/4e5f/640x640.jpg", 403},
                                           {"http://127.0.0.1:1/admin", 403},
                                           {kImageBase + ".evil.example/images/0a1b2c3d/4e5f/640x640.jpg", 403},
                                           {kImageBase + "/images/0a1b2c3d/../../catalogue.db/640x640.jpg", 403},
                                           {"file:///etc/passwd", 403},
                                           {kImageBase + "/images/ffff/640x640.jpg", 404},
                                           {"", 400}}) {
        auto reply = c.get("/api/proxy-image?url=" + uri_component(k.address));
        EXPECT_EQ(reply.status, k.status) << k.address;
        EXPECT_TRUE(reply.json()["error"].is_string()) << k.address;
    }
}

// The track's folder on a small file system of its own, filled up but for its FLAC file.
class FullDiskTest : public CatalogueTest {
protected:
    void prepare_data() override {
        folder_ = data_dir() / "media" / "night";
        std::filesystem::create_directories(folder_);
        // Mounting needs privileges that many environments withhold, so the test is skipped there
        // and not failed.
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "mounting a small tmpfs is not allowed here: " << std::strerror(errno);
        // Set only after the mount has succeeded, so that TearDown does not try to unmount a plain
        // folder.
        mounted_ = true;
        // Two seconds of mono sound at 8000 samples a second are 32,000 bytes at 16 bits, which
        // fits easily into 256k. The log goes outside the mount, so it neither takes up room nor
        // shows up in the folder listing.
        auto made = run_program({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                 "sine=f=440:d=2:sample_rate=8000", (folder_ / "audio.flac").string()},
                                (data_dir() / "ffmpeg.log").string());
        ASSERT_TRUE(made.ok()) << made.error().message;
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        std::string block(4096, 'f');
        // Each block is flushed so that a full disk shows at once in the stream's state, which
        // ends the loop. This has to come after the FLAC file is made, as nothing more fits
        // afterwards.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
        }
    }
    // The order matters: the service goes first so that it stops using the folder, then the mount
    // is detached, and the base class cleans up last, when the folder is an ordinary one again.
    void TearDown() override {
        service_.reset();
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
        CatalogueTest::TearDown();
    }
    std::filesystem::path folder_;
    bool mounted_ = false;
};

TEST_F(FullDiskTest, AFileThatCannotBeMadeIsRefusedAndNotKept) {
    auto id = track_id("Night Drive");
    auto c = client();
    // The folder holds no MP3, so this request has to make one from the FLAC file, and there is no
    // room to write it.
    auto refused = c.get("/api/download?id=" + id + "&format=mp3");
    EXPECT_EQ(refused.status, 503);
    // Together with the 503 this tells the client that the failure is temporary and the request
    // can be repeated.
    EXPECT_TRUE(refused.headers.has("Retry-After"));
    EXPECT_TRUE(refused.json()["error"].is_string()) << refused.body;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) left.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before comparing. A partly
    // written MP3 or a temporary file would show up as an extra name.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"audio.flac", "filler"}));

    // Once there is room, the same request makes the file.
    std::filesystem::remove(folder_ / "filler");
    // Success here also shows that the earlier failure was not remembered against the track.
    auto made = c.get("/api/download?id=" + id + "&format=mp3");
    EXPECT_EQ(made.status, 200);
    EXPECT_GT(made.body.size(), 1000u);
}

}  // namespace
}  // namespace orvel::catalogue::testing
