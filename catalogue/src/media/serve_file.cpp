/*
 * Opens a file, describes it with a type, validators and caching headers, and hands it to the
 * shared content server, or answers with an internal error if it cannot be opened.
 */
#include "catalogue/src/media/serve_file.h"

#include "catalogue/src/api/http_io.h"
#include "common/http/content.h"

namespace orvel::catalogue {

void serve_file(http::Request& req, http::ResponseWriter& out, const std::filesystem::path& path,
                const std::string& content_type, http::Headers extra) {
    auto file = http::FileContent::open(path.string());
    if (!file) return send_internal_error(out, wrap_error("failed to open " + path.string(), file.error()));
    http::ContentInfo info;
    info.content_type = content_type;
    // The quotes belong to the tag: 1000 bytes with a modified value of 5 give "1000-5".
    info.etag = "\"" + std::to_string(file->size()) + "-" + std::to_string(file->modified()) + "\"";
    info.last_modified = file->modified();
    info.extra_headers = std::move(extra);
    // A Cache-Control passed in by the caller wins over this default.
    if (!info.extra_headers.has("Cache-Control")) info.extra_headers.set("Cache-Control", "public, max-age=86400");
    http::serve_content(req, out, *file, info);
}

}  // namespace orvel::catalogue
