/*
 * Answers the media paths: audio streams, their segments, downloads and images. The track handlers
 * share one course: media_or_refuse turns an id into the track's media record, format_file picks
 * or makes the file to send, and serve_file writes it out. Both helpers send the error answer
 * themselves and return an empty optional, so a handler that gets one must return without writing
 * anything more. Segments and images skip those helpers and check their address against the
 * database before looking for a file. Database handles live in inner blocks or helper functions,
 * so none is held while a file is being sent.
 */
#include "catalogue/src/api/http_io.h"
#include "catalogue/src/api/routes.h"
#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/catalogue/image_address.h"
#include "catalogue/src/media/media_files.h"
#include "catalogue/src/media/serve_file.h"
#include "catalogue/src/user/offline_songs.h"
#include "common/http/content.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

namespace orvel::catalogue {
namespace {

namespace fs = std::filesystem;

// Looks the track up; answers 400/404 itself when there is nothing to serve.
std::optional<TrackMedia> media_or_refuse(ServiceContext& ctx, http::ResponseWriter& out,
                                          const std::optional<std::string>& id) {
    // A missing id and one of nothing but spaces are treated alike, and both are refused before a
    // connection is taken from the pool.
    if (!id || trimmed(*id).empty()) {
        send_error(out, 400, "Give the track id as id");
        return std::nullopt;
    }
    auto db = ctx.pool.acquire();
    if (!db) {
        send_internal_error(out, db.error());
        return std::nullopt;
    }
    auto media = track_media(**db, trimmed(*id));
    if (!media) {
        send_internal_error(out, media.error());
        return std::nullopt;
    }
    // When no track has this id the 404 goes out here, and the empty optional returned below tells
    // the caller to stop.
    if (!media.value()) send_error(out, 404, "Track not found");
    return media.value();
}

fs::path track_folder(ServiceContext& ctx, const TrackMedia& media) {
    return fs::path(ctx.data_dir) / "media" / media.media_dir;
}

struct FormatFile {
    fs::path path;
    std::string content_type;
    std::string extension;
    std::string name;  // the format actually served
};

// The file that answers `format`: FLAC is the stream's own whole file (a lossy stream's file when
// the track has no lossless source: it is never passed off as FLAC); the other formats are made on
// first request. Answers 503 itself when a file cannot be made (the cause, with paths, goes to the
// log): nothing is kept, so a later request tries again.
std::optional<FormatFile> format_file(ServiceContext& ctx, http::ResponseWriter& out, const TrackMedia& media,
                                      const DownloadFormat& format) {
    auto folder = track_folder(ctx, media);
    auto own = stream_files(media.codec);
    // The second test catches a format whose file is the very one the stream already has, so
    // nothing is converted. Type, extension and name then describe that file and not the request:
    // a direct file ending in ".m4a" gives extension ".m4a" and name "m4a" even when flac was
    // asked for.
    if (format.name == "flac" || format.file == own.direct_file) {
        auto file = std::string(own.direct_file);
        // direct_file must contain a dot: without one, rfind gives npos and substr throws
        // std::out_of_range.
        auto extension = file.substr(file.rfind('.'));
        return FormatFile{folder / file, own.content_type, extension, extension.substr(1)};
    }
    auto made = ctx.formats.file_for(folder, format, folder / own.direct_file);
    if (!made) {
        std::fprintf(stderr, "error: %s\n", made.error().message.c_str());
        http::Headers headers;
        headers.set("Retry-After", "60");
        send_json(out, 503, Json{{"error", "The " + format.name + " file could not be made now; try again later"}},
                  headers);
        return std::nullopt;
    }
    return FormatFile{made.value(), format.content_type, format.extension, format.name};
}

// The format is checked before the track, so an unknown format is a 400 even when the id is wrong
// too. Only flac without direct=1 gets the manifest; flac with direct=1 and the other formats go
// through format_file and get a whole file.
void stream(ServiceContext& ctx, http::Request& req, http::ResponseWriter& out) {
    auto format = req.query_value("format");
    std::optional<DownloadFormat> chosen;
    if (format) chosen = download_format(*format);
    if (format && !chosen) return send_error(out, 400, "Unknown stream format");
    auto media = media_or_refuse(ctx, out, req.query_value("id"));
    if (!media) return;
    auto folder = track_folder(ctx, *media);
    // One address, one answer: the FLAC stream's address is its manifest, whatever the request's
    // fields; the whole file has an address of its own (direct=1), for audio elements and downloads.
    bool direct = req.query_value("direct").value_or("") == "1";
    if (chosen && chosen->name == "flac" && !direct) {
        http::Headers headers;
        // With no-cache a client may keep the manifest but has to revalidate it before each reuse.
        headers.set("Cache-Control", "no-cache");
        return serve_file(req, out, folder / kManifestFile, "application/dash+xml", headers);
    }
    // No format: a file that any audio element plays.
    auto file = format_file(ctx, out, *media, chosen ? *chosen : *download_format("mp3"));
    if (!file) return;
    serve_file(req, out, file->path, file->content_type);
}

void segment(ServiceContext& ctx, http::Request& req, http::ResponseWriter& out, const Params& p) {
    const auto& dir = p[0];
    const auto& name = p[1];
    // Parameters are percent-decoded after the path was split, so a dir sent as "a%2Fb" arrives
    // here as "a/b". Refusing slashes, backslashes and dots keeps dir a single folder name before
    // it is joined into a path.
    if (!is_segment_name(name) || dir.empty() || dir.find_first_of("/\\.") != std::string::npos)
        return send_error(out, 404, "Not found");
    {
        auto db = ctx.pool.acquire();
        if (!db) return send_internal_error(out, db.error());
        auto known = media_dir_exists(**db, dir);
        if (!known) return send_internal_error(out, known.error());
        if (!known.value()) return send_error(out, 404, "Not found");
    }
    auto path = fs::path(ctx.data_dir) / "media" / dir / name;
    std::error_code ec;
    // The error_code overload does not throw: a missing file, a folder and a failed status check
    // all end in 404.
    if (!fs::is_regular_file(path, ec)) return send_error(out, 404, "Not found");
    serve_file(req, out, path, "audio/mp4");
}

void download(ServiceContext& ctx, http::Request& req, http::ResponseWriter& out) {
    auto format = download_format(req.query_value("format").value_or("mp3"));
    if (!format) return send_error(out, 400, "format must be flac, mp3, m4a or data_saver");
    auto media = media_or_refuse(ctx, out, req.query_value("id"));
    if (!media) return;
    auto file = format_file(ctx, out, *media, *format);
    if (!file) return;
    auto title = trimmed(req.query_value("name").value_or(""));
    http::Headers headers;
    // The extension follows the file served, not the format asked for: a flac request answered
    // with an ".m4a" file is offered under an ".m4a" name. A blank name parameter falls back to
    // the track's title.
    headers.set("Content-Disposition",
                attachment_disposition(attachment_name(title.empty() ? media->title : title, file->extension)));
    headers.set("Cache-Control", "no-store");
    serve_file(req, out, file->path, file->content_type, headers);
}

// Records the song for the user, then sends its file. The record is written before the answer
// starts, because a failed write can then still be reported as an error; a transfer that breaks
// off later leaves the record in place.
void offline_download(ServiceContext& ctx, http::Request& req, http::ResponseWriter& out) {
    auto body = read_json_object(req, out);
    if (!body) return;
    std::string claimed, video_id, title, artist, thumbnail, format_name;
    // Only the first entry spells out std::pair: the list's element type is deduced from it, and
    // the others are built to match. The first field of the wrong type ends the request and is
    // named in the message.
    for (auto [key, value] : {std::pair{"username", &claimed},
                              {"videoId", &video_id},
                              {"title", &title},
                              {"artist", &artist},
                              {"thumbnail", &thumbnail},
                              {"format", &format_name}}) {
        if (text_field(*body, key, *value) == FieldState::wrong_type)
            return send_error(out, 400, std::string(key) + " must be a string");
    }
    auto user =
        acting_user(req, out, ctx.accounts, claimed.empty() ? std::nullopt : std::optional<std::string>(claimed));
    if (!user) return;
    // The body names the track as videoId; the query-style message of media_or_refuse would mislead.
    if (trimmed(video_id).empty()) return send_error(out, 400, "videoId is required");
    auto format = download_format(format_name.empty() ? "mp3" : format_name);
    if (!format || format->name == "data_saver") return send_error(out, 400, "format must be mp3, flac or m4a");
    auto media = media_or_refuse(ctx, out, video_id);
    if (!media) return;
    auto file = format_file(ctx, out, *media, *format);
    if (!file) return;
    auto path = file->path;
    std::error_code ec;
    // The size is read before the record is made because both the song's row and the X-File-Size
    // field need it.
    auto size = fs::file_size(path, ec);
    if (ec)
        return send_internal_error(out, make_error("failed to read size of " + path.string() + ": " + ec.message()));
    {
        auto db = ctx.pool.acquire();
        if (!db) return send_internal_error(out, db.error());
        // An empty title or artist falls back to the track's own. file->name is the format really
        // served, so a flac request for a track without a lossless source is not recorded as flac.
        OfflineSong song{trimmed(video_id),
                         title.empty() ? media->title : title,
                         artist.empty() ? media->artist : artist,
                         thumbnail,
                         format_duration(media->duration_ms),
                         file->name,
                         static_cast<std::int64_t>(size)};
        if (auto r = OfflineSongStore(**db).record(user->id, song); !r) return send_internal_error(out, r.error());
    }
    http::Headers headers;
    headers.set("X-Format", file->name);
    headers.set("X-File-Size", std::to_string(size));
    headers.set("Cache-Control", "no-store");
    serve_file(req, out, path, file->content_type, headers);
}

// The width an image host address asks for (".../160x160.jpg" gives 160); 0 when it names none.
int requested_width(std::string_view url) {
    auto slash = url.rfind('/');
    if (slash == std::string_view::npos) return 0;
    int width = 0;
    // The bound slash + 6 stops after five digits, so width stays at 99999 or less and cannot
    // overflow: "/1234567.jpg" gives 12345.
    for (auto i = slash + 1; i < url.size() && i < slash + 6 && std::isdigit(static_cast<unsigned char>(url[i])); ++i)
        width = width * 10 + (url[i] - '0');
    return width;
}

// Imported artwork also has a 160-pixel copy beside the full one, for list thumbnails.
fs::path sized_image(const fs::path& full, int width) {
    // Only widths from 1 to 160 may use the small copy; 0, meaning that the address named no
    // width, gets the full image.
    if (width <= 0 || width > 160 || full.extension() != ".jpg") return full;
    // "a.jpg" becomes "a.160.jpg" in the same folder. When that copy does not exist, the full
    // image is served instead.
    auto small = fs::path(full).replace_extension(".160.jpg");
    std::error_code ec;
    return fs::is_regular_file(small, ec) ? small : full;
}

void proxy_image(ServiceContext& ctx, http::Request& req, http::ResponseWriter& out) {
    auto url = req.query_value("url");
    if (!url || trimmed(*url).empty()) return send_error(out, 400, "Give the image address as url");
    // Only images of our own store: nothing is ever fetched from elsewhere.
    auto id = image_id_from_address(ctx.image_base, trimmed(*url));
    if (!id) return send_error(out, 403, "Only images of this catalogue are served");
    std::string file, content_type;
    {
        auto db = ctx.pool.acquire();
        if (!db) return send_internal_error(out, db.error());
        auto q = (*db)->query("SELECT file, content_type FROM images WHERE id = ?1");
        if (!q) return send_internal_error(out, q.error());
        q->bind(1, *id);
        auto row = q->step();
        if (!row) return send_internal_error(out, row.error());
        if (!row.value()) return send_error(out, 404, "Image not found");
        // Both values go into strings declared outside the block, so they outlive the query and
        // its connection.
        file = q->text(0);
        content_type = q->text(1);
    }
    serve_file(req, out, sized_image(fs::path(ctx.data_dir) / file, requested_width(trimmed(*url))), content_type);
}

}  // namespace

// The handlers keep a reference to ctx, so it must outlive the router. "/stream" and
// "/stream/:dir/:file" differ in length, so no path matches both, and only the second fills the
// two parameters that segment reads.
void add_media_routes(Router& router, ServiceContext& ctx) {
    router.add("GET", "/stream",
               [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) { stream(ctx, req, out); });
    router.add("GET", "/stream/:dir/:file",
               [&ctx](http::Request& req, http::ResponseWriter& out, const Params& p) { segment(ctx, req, out, p); });
    router.add("GET", "/api/download",
               [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) { download(ctx, req, out); });
    router.add(
        "POST", "/offline/download-stream",
        [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) { offline_download(ctx, req, out); });
    router.add("GET", "/api/proxy-image",
               [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) { proxy_image(ctx, req, out); });
}

}  // namespace orvel::catalogue
