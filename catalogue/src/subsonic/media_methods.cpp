// stream, download, getCoverArt, getLyricsBySongId, getLyrics.
#include "catalogue/src/api/http_io.h"
#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/media/live_transcode.h"
#include "catalogue/src/media/media_files.h"
#include "catalogue/src/media/serve_file.h"
#include "catalogue/src/subsonic/lyrics_lines.h"
#include "catalogue/src/subsonic/methods.h"

#include <filesystem>

namespace orvel::catalogue::subsonic {
namespace {

namespace fs = std::filesystem;

// Looks up the track named by `id`: error 10 without one, 70 for one with no media.
std::variant<TrackMedia, Failure> track_of(Call& call) {
    auto id = required(call.args, "id");
    if (auto* f = std::get_if<Failure>(&id)) return *f;
    // The handle is local, so it is gone before the caller starts sending a file.
    auto db = call.ctx.pool.acquire();
    if (!db) return internal_failure(db.error());
    auto media = track_media(**db, std::get<std::string>(id));
    // Two layers: the outer one is a database error, the inner one tells whether the track has
    // media.
    if (!media) return internal_failure(media.error());
    if (!media.value()) return not_found("Song");
    return *media.value();
}

// The codec decides the file name here and the content type in the callers, so both have to be
// taken from the same `media`.
fs::path whole_file(Call& call, const TrackMedia& media) {
    return fs::path(call.ctx.data_dir) / "media" / media.media_dir / stream_files(media.codec).direct_file;
}

struct Encoding {
    std::vector<std::string> arguments;
    // Has to agree with the container named after "-f" in the arguments.
    std::string content_type;
};

// The encoders a client may ask for, at `kbps`.
std::optional<Encoding> encoding_named(std::string_view format, std::int64_t kbps) {
    auto rate = std::to_string(kbps) + "k";
    if (format == "mp3") return Encoding{{"-c:a", "libmp3lame", "-b:a", rate, "-f", "mp3"}, "audio/mpeg"};
    if (format == "opus" || format == "ogg")
        return Encoding{{"-c:a", "libopus", "-b:a", rate, "-f", "ogg"}, "audio/ogg"};
    // ADTS can be written front to back, as a live stream needs; m4a therefore gets the same bytes
    // and type as aac and no MP4 container.
    if (format == "aac" || format == "m4a") return Encoding{{"-c:a", "aac", "-b:a", rate, "-f", "adts"}, "audio/aac"};
    return std::nullopt;
}

Outcome stream(Call& call) {
    auto track = track_of(call);
    if (auto* f = std::get_if<Failure>(&track)) return *f;
    auto& media = std::get<TrackMedia>(track);
    auto format = call.args.get("format").value_or("");
    auto rate = clamped_int(call.args, "maxBitRate", 0, 0, 320);
    if (auto* f = std::get_if<Failure>(&rate)) return *f;
    auto offset = clamped_int(call.args, "timeOffset", 0, 0, 24 * 3600);
    if (auto* f = std::get_if<Failure>(&offset)) return *f;
    auto kbps = std::get<std::int64_t>(rate);
    // "raw" wins over any maxBitRate. With neither parameter the file goes out as stored;
    // maxBitRate=128 alone means mp3 at 128, and format=opus alone means opus at its default rate.
    bool original = format == "raw" || (format.empty() && kbps == 0);
    if (original) {
        serve_file(call.req, call.out, whole_file(call, media), stream_files(media.codec).content_type);
        return Answered{};
    }
    // The format is settled first because the default rate depends on it: 192 for mp3, 128 for the
    // others. A smaller request is then raised to 32, so maxBitRate=8 is encoded at 32.
    if (format.empty()) format = "mp3";
    if (kbps == 0) kbps = format == "mp3" ? 192 : 128;
    kbps = std::max<std::int64_t>(kbps, 32);
    auto encoding = encoding_named(format, kbps);
    if (!encoding) return Failure{kMissingParameter, "format must be raw, mp3, opus or aac"};
    // Does not wait: with all slots taken the client is told at once. The format was checked
    // above, so a refused one takes no slot.
    if (!call.transcode_slots.try_acquire())
        return Failure{kGeneric, "Too many transcoded streams at once; try again shortly or ask for format=raw"};
    // Gives the slot back on every way out from here, exceptions included. It must stay below the
    // successful try_acquire, or it would release a slot that was not taken.
    struct Release {
        std::counting_semaphore<16>& slots;
        ~Release() { slots.release(); }
    } release{call.transcode_slots};
    LiveTranscode job{whole_file(call, media).string(), static_cast<double>(std::get<std::int64_t>(offset)),
                      encoding->arguments, encoding->content_type};
    if (auto r = send_live_transcode(job, call.req, call.out); !r) {
        // Once the head is out, the status can no longer change, so a later error goes to the log
        // and the request counts as answered. Before that, the client still gets a proper failure.
        if (!call.out.head_sent()) return internal_failure(r.error());
        std::fputs(("error: " + r.error().message + "\n").c_str(), stderr);
    }
    return Answered{};
}

Outcome download(Call& call) {
    auto track = track_of(call);
    if (auto* f = std::get_if<Failure>(&track)) return *f;
    auto& media = std::get<TrackMedia>(track);
    auto file = whole_file(call, media);
    http::Headers headers;
    // The client saves the file under the track's title, with the extension of the stored file.
    headers.set("Content-Disposition", attachment_disposition(attachment_name(media.title, file.extension().string())));
    serve_file(call.req, call.out, file, stream_files(media.codec).content_type, headers);
    return Answered{};
}

// The image behind a cover id: "al-N" an album's cover, "ar-N" an artist's portrait, a bare N a song's
// album cover.
Result<std::optional<std::pair<std::string, std::string>>> image_file(Database& db, std::string_view id) {
    std::string sql;
    // "al-12" looks up album 12: the prefix picks the query and is cut off before the number is
    // parsed.
    if (id.starts_with("al-")) {
        sql = "SELECT i.file, i.content_type FROM albums x JOIN images i ON i.id = x.cover_id WHERE x.id = ?1";
        id.remove_prefix(3);
    } else if (id.starts_with("ar-")) {
        sql = "SELECT i.file, i.content_type FROM artists x JOIN images i ON i.id = x.image_id WHERE x.id = ?1";
        id.remove_prefix(3);
    } else {
        sql =
            "SELECT i.file, i.content_type FROM tracks t JOIN albums x ON x.id = t.album_id JOIN images i ON i.id = "
            "x.cover_id WHERE t.id = ?1";
    }
    using Found = std::optional<std::pair<std::string, std::string>>;
    auto row_id = parse_id(id);
    // An id that is not a number counts as not found, just like an unknown id or an item without
    // an image, for which the inner joins give no row.
    if (!row_id) return Found();
    auto q = db.query(sql);
    if (!q) return q.error();
    q->bind(1, *row_id);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return Found();
    return Found(std::pair{q->text(0), q->text(1)});
}

Outcome cover_art(Call& call) {
    auto id = required(call.args, "id");
    if (auto* f = std::get_if<Failure>(&id)) return *f;
    auto size = clamped_int(call.args, "size", 0, 0, 4096);
    if (auto* f = std::get_if<Failure>(&size)) return *f;
    std::optional<std::pair<std::string, std::string>> found;
    {
        // The block ends the use of the connection before the file is sent, so a slow client does
        // not hold one from the pool.
        auto db = call.ctx.pool.acquire();
        if (!db) return internal_failure(db.error());
        auto image = image_file(**db, std::get<std::string>(id));
        if (!image) return internal_failure(image.error());
        if (!image.value()) return not_found("Cover art");
        found = image.value();
    }
    auto full = fs::path(call.ctx.data_dir) / found->first;
    auto path = full;
    // Imported artwork has a 160-pixel copy beside the full one.
    auto wanted = std::get<std::int64_t>(size);
    // Nothing is scaled here: sizes from 1 to 160 get the small copy, while 0 or 300 gets the full
    // image. The copy goes out under the content type of the full file, hence the test for .jpg.
    if (wanted > 0 && wanted <= 160 && full.extension() == ".jpg") {
        // "x.jpg" becomes "x.160.jpg". With the error code is_regular_file does not throw, and a
        // missing copy leaves the full image in place.
        auto small = fs::path(full).replace_extension(".160.jpg");
        std::error_code ec;
        if (fs::is_regular_file(small, ec)) path = small;
    }
    serve_file(call.req, call.out, path, found->second);
    return Answered{};
}

struct StoredLyrics {
    std::string body;
    std::string language;
    std::string title;
    std::string artist;
};

// `where` is fixed text from the callers and may end in an ORDER BY, since LIMIT 1 follows it;
// binds[0] becomes ?1. A missing language is read as an empty text.
Result<std::optional<StoredLyrics>> lyrics_where(Database& db, const std::string& where,
                                                 const std::vector<std::string>& binds) {
    auto q = db.query(
        "SELECT l.body, COALESCE(l.language, ''), t.title, t.artist_text FROM lyrics l JOIN tracks t ON "
        "t.id = l.track_id " +
        where + " LIMIT 1");
    if (!q) return q.error();
    for (std::size_t i = 0; i < binds.size(); ++i) q->bind(static_cast<int>(i) + 1, binds[i]);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<StoredLyrics>();
    return std::optional<StoredLyrics>(StoredLyrics{q->text(0), q->text(1), q->text(2), q->text(3)});
}

}  // namespace

void add_media_methods(MethodTable& table) {
    table["stream"] = stream;
    table["download"] = download;
    table["getCoverArt"] = cover_art;

    table["getLyricsBySongId"] = [](Call& call) -> Outcome {
        auto id = required(call.args, "id");
        if (auto* f = std::get_if<Failure>(&id)) return *f;
        auto row_id = parse_id(std::get<std::string>(id));
        if (!row_id) return not_found("Song");
        return with_db(call, [&](Database& db) -> Outcome {
            // Asked separately to tell an unknown song, which is an error, from a known one
            // without lyrics, which gets an empty list.
            auto known = db.query("SELECT 1 FROM tracks WHERE id = ?1");
            if (!known) return internal_failure(known.error());
            known->bind(1, *row_id);
            auto exists = known->step();
            if (!exists) return internal_failure(exists.error());
            if (!exists.value()) return not_found("Song");
            known->reset();
            // lyrics_where takes its arguments as texts, so the id goes in as its decimal digits.
            auto stored = lyrics_where(db, "WHERE t.id = ?1", {std::to_string(*row_id)});
            if (!stored) return internal_failure(stored.error());
            Json list = Json::array();
            if (stored.value()) {
                auto parsed = parse_lyrics(stored.value()->body);
                Json lines = Json::array();
                for (const auto& line : parsed.lines) {
                    Json entry{{"value", line.text}};
                    // Untimed lines have no "start" key at all, rather than a zero that would read
                    // as a time.
                    if (line.start_ms) entry["start"] = *line.start_ms;
                    lines.push_back(entry);
                }
                auto lang = stored.value()->language;
                // "und" is the ISO 639 code for an undetermined language. The offset is passed on
                // as read and not worked into the starts.
                list.push_back(Json{{"displayArtist", stored.value()->artist},
                                    {"displayTitle", stored.value()->title},
                                    {"lang", lang.empty() ? "und" : lang},
                                    {"offset", parsed.offset_ms},
                                    {"synced", parsed.synced},
                                    {"line", lines}});
            }
            return Json{{"lyricsList", {{"structuredLyrics", list}}}};
        });
    };

    table["getLyrics"] = [](Call& call) -> Outcome {
        auto artist = call.args.get("artist").value_or("");
        auto title = call.args.get("title").value_or("");
        // Without a title there is nothing to look up; the answer is an empty object, the same as
        // when no lyrics are found.
        if (title.empty()) return Json{{"lyrics", Json::object()}};
        return with_db(call, [&](Database& db) -> Outcome {
            // An empty artist switches its condition off. When several tracks fit, the order and
            // the LIMIT 1 of lyrics_where pick the most popular one that has lyrics.
            auto stored = lyrics_where(db,
                                       "WHERE t.title = ?1 COLLATE NOCASE AND (?2 = '' OR t.artist_text = ?2 COLLATE "
                                       "NOCASE) ORDER BY t.popularity DESC",
                                       {title, artist});
            if (!stored) return internal_failure(stored.error());
            if (!stored.value()) return Json{{"lyrics", Json::object()}};
            // The stored body may be timed, so it is parsed first and then joined again without
            // its times.
            return Json{{"lyrics",
                         {{"artist", stored.value()->artist},
                          {"title", stored.value()->title},
                          {"value", plain_lyrics(parse_lyrics(stored.value()->body))}}}};
        });
    };
}

}  // namespace orvel::catalogue::subsonic
