// The importer under hostile files: fields far beyond any real tag, folders it cannot read, and a
// stuck or interrupted ffmpeg.
#include "catalogue/tests/test_server.h"

#include "catalogue/src/import/field_limits.h"
#include "catalogue/src/import/importer.h"
#include "catalogue/src/media/process.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace orvel::catalogue::testing {
namespace {

namespace fs = std::filesystem;

// Reserves the full size at once, as some callers ask for many megabytes.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

void make_flac(const fs::path& path) {
    fs::create_directories(path.parent_path());
    auto made = run_program(
        {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=f=440:d=1.5", path.string()},
        path.string() + ".log");
    ASSERT_TRUE(made.ok()) << made.error().message;
    fs::remove(path.string() + ".log");
}

// Sets Vorbis comments (any size) and an embedded picture with TagLib.
void tag_flac(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& fields,
              const std::string& picture = {}) {
    TagLib::FLAC::File file(path.c_str());
    ASSERT_TRUE(file.isValid());
    // `true` creates the comment block if the file has none yet.
    auto* comment = file.xiphComment(true);
    // The `false` adds a value instead of replacing those already under the key. The encoding must
    // be named, because TagLib otherwise reads a std::string as Latin-1.
    for (const auto& [key, value] : fields) comment->addField(key, TagLib::String(value, TagLib::String::UTF8), false);
    if (!picture.empty()) {
        // The file takes ownership of the picture in addPicture() and deletes it, so it must not
        // be freed here. The type says PNG whatever the bytes are; one case passes 12 MiB of the
        // letter p.
        auto* cover = new TagLib::FLAC::Picture;
        cover->setType(TagLib::FLAC::Picture::FrontCover);
        cover->setMimeType("image/png");
        cover->setData(TagLib::ByteVector(picture.data(), static_cast<unsigned>(picture.size())));
        file.addPicture(cover);
    }
    ASSERT_TRUE(file.save());
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ImportLimitsTest : public CatalogueTest {
protected:
    // May run more than once in a test, and a later run meets the catalogue left by the one
    // before. A failed import is recorded and gives an empty summary, so the test goes on to its
    // own checks.
    ImportSummary import() {
        std::atomic<bool> stop{false};
        ImportOptions options;
        options.data_dir = data_dir().string();
        options.folders = {music().string()};
        options.jobs = 2;
        auto summary = import_music(options, stop);
        EXPECT_TRUE(summary.ok()) << summary.error().message;
        return summary.ok() ? summary.value() : ImportSummary{};
    }
    fs::path music() const { return data_dir() / "music"; }

    // One number about the track imported from `file` (a file name in the music folder).
    std::int64_t about_track(const std::string& file, const std::string& expression) {
        auto db = Database::open(database_path(data_dir().string()));
        EXPECT_TRUE(db.ok());
        // The expression becomes part of the SQL and may use t for the track and s for its source
        // file, while the file name is bound. The slash in the pattern matters: without it
        // "artist.flac" would also match "albumartist.flac". Without a row the result is -1.
        auto q = (*db)->query("SELECT " + expression +
                              " FROM tracks t JOIN source_files s ON s.track_id = t.id WHERE s.path LIKE '%/' || ?1");
        EXPECT_TRUE(q.ok()) << expression;
        q->bind(1, file);
        auto row = q->step();
        EXPECT_TRUE(row.ok() && row.value()) << file << ": " << expression;
        return row.ok() && row.value() ? q->int64(0) : -1;
    }
};

TEST(FieldLimitsTest, CutsNeverEndInsideACharacter) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string want;
    };
    // The limit counts characters, not bytes: one euro sign is kept with all three of its bytes.
    // Stray continuation bytes belong to no character and count one each, so a limit of 2 leaves
    // two of five.
    for (const auto& c : std::vector<Case>{{"abc", 2, "ab"},
                                           {"\xE2\x82\xAC\xE2\x82\xAC", 1, "\xE2\x82\xAC"},  // two euro signs
                                           {"a\xF0\x9F\x8E\xB5z", 2, "a\xF0\x9F\x8E\xB5"},
                                           {"\x80\x80\x80\x80\x80", 2, "\x80\x80"},  // no character starts
                                           {"short", 300, "short"}})
        EXPECT_EQ(cut_to_chars(c.text, c.limit), c.want) << c.text;
    // Here the limit counts bytes. "a" and a euro sign take 4, so a limit of 3 would fall inside
    // the sign and leaves just "a". Where no character starts, the cut stays at the limit instead
    // of backing up to nothing.
    for (const auto& c : std::vector<Case>{{"a\xE2\x82\xAC", 3, "a"},
                                           {"a\xE2\x82\xAC", 4, "a\xE2\x82\xAC"},
                                           {"\x80\x80\x80\x80\x80", 3, "\x80\x80\x80"},
                                           {"", 0, ""}})
        EXPECT_EQ(cut_to_bytes(c.text, c.limit), c.want) << c.text;
}

// Each file brings one field beyond its bound; each is imported with that field cut.
TEST_F(ImportLimitsTest, EveryFieldIsCutToItsBoundAndTheFileKept) {
    struct Case {
        std::string file;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string picture;
        std::string expression;  // about the imported track
        std::int64_t want;
    };
    const auto euros = repeated("\xE2\x82\xAC", 1000);  // 3 bytes each
    std::string many;
    for (int i = 0; i < 40; ++i) many += "Name " + std::to_string(i) + ";";
    // A picture of more bytes than kept, and one of too many pixels (a valid PNG of 8200 by 8200).
    auto huge_png = data_dir() / "huge.png";
    // One flat colour compresses so well that this PNG stays within the byte bound, and only its
    // 67 million pixels are too many.
    ASSERT_TRUE(run_program({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                             "color=c=teal:s=8200x8200:d=1", "-frames:v", "1", huge_png.string()},
                            huge_png.string() + ".log")
                    .ok());
    // The title packs two numbers into one: 300 characters times 10000 plus 900 bytes gives
    // 3000900, which shows that the bound counts characters and that none was split. length()
    // counts characters of text but bytes of a BLOB. The lyrics are 13.5 million bytes before the
    // cut to 262144, and 40 artist names shrink to 32. Both pictures must leave the release
    // without a cover.
    const std::vector<Case> cases = {
        {"title.flac",
         {{"TITLE", euros}},
         {},
         "length(t.title) * 10000 + length(CAST(t.title AS BLOB))",
         300 * 10000 + 900},
        {"album.flac",
         {{"TITLE", "a"}, {"ALBUM", repeated("\xD0\x96", 500)}},
         {},
         "(SELECT length(title) FROM albums WHERE id = t.album_id)",
         300},
        {"albumartist.flac",
         {{"TITLE", "b"}, {"ALBUMARTIST", repeated("x", 5000)}},
         {},
         "(SELECT length(artist_text) FROM albums WHERE id = t.album_id)",
         300},
        {"genre.flac", {{"TITLE", "c"}, {"GENRE", repeated("g", 100000)}}, {}, "length(t.genre)", 300},
        {"artist.flac",
         {{"TITLE", "d"}, {"ARTIST", repeated("\xC3\xA9", 400)}},
         {},
         "(SELECT max(length(a.name)) FROM artists a JOIN track_artists ta ON ta.artist_id = a.id "
         "WHERE ta.track_id = t.id)",
         300},
        {"artists.flac",
         {{"TITLE", "e"}, {"ARTIST", many}},
         {},
         "(SELECT COUNT(*) FROM track_artists WHERE track_id = t.id)",
         32},
        // Lyrics of megabytes also made ffmpeg spin for minutes on its copy of the tags.
        {"lyrics.flac",
         {{"TITLE", "f"}, {"LYRICS", repeated("la la la\n", 1'500'000)}},
         {},
         "(SELECT length(body) FROM lyrics WHERE track_id = t.id)",
         256 * 1024},
        {"picture.flac",
         {{"TITLE", "g"}},
         std::string(12 * 1024 * 1024, 'p'),
         "(SELECT cover_id IS NULL FROM albums WHERE id = t.album_id)",
         1},
        {"pixels.flac",
         {{"TITLE", "h"}},
         read_bytes(huge_png),
         "(SELECT cover_id IS NULL FROM albums WHERE id = t.album_id)",
         1},
    };
    for (const auto& c : cases) {
        make_flac(music() / c.file);
        tag_flac(music() / c.file, c.fields, c.picture);
    }
    auto summary = import();
    EXPECT_EQ(summary.added, static_cast<int>(cases.size()));
    EXPECT_EQ(summary.failed, 0);
    EXPECT_EQ(summary.cut, static_cast<int>(cases.size()) - 1);  // too many pixels is an artwork warning
    for (const auto& c : cases) EXPECT_EQ(about_track(c.file, c.expression), c.want) << c.file;

    // What the catalogue answers stays small.
    auto found = client().get("/api/search?q=" + uri_component(repeated("\xE2\x82\xAC", 3)));
    EXPECT_EQ(found.status, 200);
    // The query is the beginning of the long title from title.flac, and the answer must still stay
    // below 65536 bytes.
    EXPECT_LT(found.body.size(), 64u * 1024);
}

// Root reads any folder, so the test thread gives up that power while it imports.
class WithoutReadOverride {
public:
    // Does nothing unless run as root; another user is already bound by folder permissions.
    // Capabilities belong to a thread, and threads started from it inherit them, so the importer's
    // workers lose the power too. The object must therefore be created before the import and
    // destroyed on the same thread.
    WithoutReadOverride() {
        if (::geteuid() != 0) return;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        // Version 3 of the interface splits the capability bits over two structs. Both
        // capabilities cleared here lie in the first.
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // Only the effective set is reduced. The permitted set keeps both bits, without which the
        // destructor could not raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // Stays false if the call failed, and then there is nothing to restore.
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~WithoutReadOverride() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    // A copy would restore the capabilities a second time, perhaps while the original is still
    // meant to hold them down.
    WithoutReadOverride(const WithoutReadOverride&) = delete;
    WithoutReadOverride& operator=(const WithoutReadOverride&) = delete;

private:
    // The 0 is the thread id and stands for the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

TEST_F(ImportLimitsTest, AnUnreadableFolderIsReportedAndItsTracksKept) {
    make_flac(music() / "open" / "one.flac");
    make_flac(music() / "closed" / "two.flac");
    EXPECT_EQ(import().added, 2);
    // Takes the rights from the owner as well, so the folder is closed to an ordinary user too.
    fs::permissions(music() / "closed", fs::perms::none);
    ImportSummary second;
    ::testing::internal::CaptureStderr();
    {
        // The block limits the loss of power to the import; the lines after it run with full
        // rights again.
        WithoutReadOverride reduced;
        second = import();
    }
    auto said = ::testing::internal::GetCapturedStderr();
    // Restored before the checks, so that the folder can be read and deleted again whatever they
    // find.
    fs::permissions(music() / "closed", fs::perms::owner_all);
    // The folder itself is the one failure; the track inside it is not counted as another.
    EXPECT_EQ(second.failed, 1);
    EXPECT_EQ(second.removed, 0);  // not gone, only unreadable this time
    EXPECT_NE(said.find((music() / "closed").string() + ": cannot read the folder: Permission denied"),
              std::string::npos)
        << said;
}

TEST(RunProgramTest, AStopOrTheTimeLimitEndsTheProgram) {
    auto log = (fs::temp_directory_path() / ("orvel-run-test-" + std::to_string(::getpid()) + ".log")).string();
    std::atomic<bool> stop{false};
    RunLimits stopped;
    // The limits hold a pointer, so the copies in the table below watch this same flag, and it has
    // to outlive each run.
    stopped.stop = &stop;
    RunLimits timed;
    timed.time_limit = std::chrono::milliseconds(300);
    struct Case {
        const char* name;
        RunLimits limits;
        const char* said;
    };
    for (const auto& c : std::vector<Case>{{"stop", stopped, "stopped"}, {"time limit", timed, "took longer"}}) {
        // The stopper runs in both cases. With the time limit the flag goes up at 200 ms unseen,
        // as those limits were given no pointer to it, and the program ends at 300 ms for the
        // other reason.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            stop = true;
        });
        auto ran = run_program({"sleep", "60"}, log, c.limits);
        // Joined before the flag is lowered, or a late stopper could raise it again for the next
        // case. It also comes before the ASSERT, because returning with an unjoined thread would
        // terminate the process.
        stopper.join();
        stop = false;
        ASSERT_FALSE(ran.ok()) << c.name;
        EXPECT_NE(ran.error().message.find(c.said), std::string::npos) << ran.error().message;
    }
    fs::remove(log);
}

}  // namespace
}  // namespace orvel::catalogue::testing
