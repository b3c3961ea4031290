/*
 * Answers a request from a source of bytes with a known size, including conditional requests and
 * single byte ranges. The decisions come in a fixed order: the validators may end it with a 304,
 * then the range picks the status and the span, then a first read can still turn the answer into a
 * 500. After the head, the span is copied in pieces of up to 64 KiB through one buffer. The memory
 * and file sources are read by offset and keep no position, so a range needs no seeking
 * beforehand.
 */
#include "common/http/content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace orvel::http {

Result<std::size_t> MemoryContent::read_at(std::uint64_t offset, char* data, std::size_t size) {
    // An offset at or past the end reads as 0 bytes. The test must come before the subtraction
    // below, which would wrap around for a larger offset.
    if (offset >= bytes_.size()) return std::size_t{0};
    std::size_t n = std::min<std::uint64_t>(size, bytes_.size() - offset);
    std::memcpy(data, bytes_.data() + offset, n);
    return n;
}

Result<FileContent> FileContent::open(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return make_error("failed to open " + path + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = errno;
        ::close(fd);
        return make_error("failed to open " + path + ": " + (e ? std::strerror(e) : "not a regular file"));
    }
    // Size and time are fixed at this moment. If the file changes later, answers still announce
    // these values, and a shrunken file shows up as a read of 0 bytes.
    return FileContent(fd, static_cast<std::uint64_t>(st.st_size), st.st_mtime);
}

FileContent::FileContent(FileContent&& other) noexcept
    : fd_(other.fd_), size_(other.size_), modified_(other.modified_) {
    // The moved-from object gives up the descriptor; otherwise both destructors would close it.
    other.fd_ = -1;
}

FileContent::~FileContent() {
    if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> FileContent::read_at(std::uint64_t offset, char* data, std::size_t size) {
    for (;;) {
        // Reads at an explicit offset and leaves the descriptor's own position alone. A call
        // interrupted by a signal is repeated; a short count is passed on as it is, and 0 means
        // the end of the file.
        ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return make_error(std::string("failed to read file: ") + std::strerror(errno));
    }
}

std::string http_date(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

std::optional<std::time_t> parse_http_date(std::string_view s) {
    std::string text(s);
    // Tries the three date forms HTTP knows, the current one first.
    for (const char* format : {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %d %H:%M:%S %Y"}) {
        std::tm tm{};
        const char* end = strptime(text.c_str(), format, &tm);
        // The format must use up the whole text, so a date with trailing characters is refused.
        // timegm takes the fields as UTC, whatever the local time zone.
        if (end && *end == '\0') return timegm(&tm);
    }
    return std::nullopt;
}

namespace {

// Both ends are part of the range: 0 to 0 is one byte, so an empty range cannot be expressed.
struct ByteRange {
    std::uint64_t first;
    std::uint64_t last;  // inclusive
};

// In serve_content, One leads to a 206, Unsatisfiable to a 416, and Ignored to the whole body with
// a 200, as if no range had been asked for.
enum class RangeResult { None, One, Unsatisfiable, Ignored };

// Reads a single "bytes=" range; several ranges are answered with the whole body.
RangeResult parse_range(std::string_view header, std::uint64_t size, ByteRange& out) {
    constexpr std::string_view prefix = "bytes=";
    if (header.substr(0, prefix.size()) != prefix) return RangeResult::Ignored;
    std::string_view spec = header.substr(prefix.size());
    while (!spec.empty() && spec.front() == ' ') spec.remove_prefix(1);
    while (!spec.empty() && spec.back() == ' ') spec.remove_suffix(1);
    if (spec.find(',') != std::string_view::npos) return RangeResult::Ignored;
    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return RangeResult::Ignored;
    auto number = [](std::string_view digits, std::uint64_t& value) {
        // Nineteen digits are at most 9999999999999999999, which still fits in 64 bits, so the sum
        // below cannot overflow. A longer number makes the header ignored.
        if (digits.empty() || digits.size() > 19) return false;
        value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return true;
    };
    std::string_view a = spec.substr(0, dash), b = spec.substr(dash + 1);
    if (a.empty()) {  // suffix range: the last N bytes
        std::uint64_t n;
        if (!number(b, n)) return RangeResult::Ignored;
        if (n == 0 || size == 0) return RangeResult::Unsatisfiable;
        // For 1000 bytes, "bytes=-200" gives 800 to 999. Asking for more than there is, as in
        // "bytes=-5000", gives 0 to 999.
        out = {size - std::min(n, size), size - 1};
        return RangeResult::One;
    }
    std::uint64_t first, last = size ? size - 1 : 0;
    if (!number(a, first)) return RangeResult::Ignored;
    if (!b.empty()) {
        // The order is tested on the numbers as sent, before clamping. For 1000 bytes, "900-5000"
        // becomes 900 to 999, while "2000-3000" passes this test and is found unsatisfiable below;
        // clamping first would make it look reversed and have it ignored.
        if (!number(b, last) || last < first) return RangeResult::Ignored;
        last = std::min(last, size ? size - 1 : 0);
    }
    // With an empty source this holds for any first byte, so the size - 1 fallback of 0 is never
    // used as a range.
    if (first >= size) return RangeResult::Unsatisfiable;
    out = {first, last};
    return RangeResult::One;
}

// Compares tags without regard to the weak mark on either side: the list "a", W/"b" matches the
// tag "b". Content without a tag matches nothing, not even "*".
bool etag_matches(std::string_view list, std::string_view etag) {
    if (etag.empty()) return false;
    std::size_t pos = 0;
    while (pos < list.size()) {
        auto comma = list.find(',', pos);
        std::string_view item =
            list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (item == "*") return true;
        if (item.substr(0, 2) == "W/") item.remove_prefix(2);
        std::string_view tag = etag.substr(0, 2) == "W/" ? etag.substr(2) : etag;
        if (item == tag) return true;
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return false;
}

}  // namespace

void serve_content(const Request& request, ResponseWriter& out, ContentSource& source, const ContentInfo& info) {
    const std::uint64_t size = source.size();
    Headers headers = info.extra_headers;
    if (!info.content_type.empty()) headers.set("Content-Type", info.content_type);
    if (!info.etag.empty()) headers.set("ETag", info.etag);
    if (info.last_modified) headers.set("Last-Modified", http_date(*info.last_modified));
    headers.set("Accept-Ranges", "bytes");

    // Conditional requests: If-None-Match wins over If-Modified-Since.
    bool not_modified = false;
    if (auto inm = request.headers.get("If-None-Match")) {
        not_modified = etag_matches(*inm, info.etag);
    } else if (auto ims = request.headers.get("If-Modified-Since"); ims && info.last_modified) {
        auto since = parse_http_date(*ims);
        not_modified = since && *info.last_modified <= *since;
    }
    if (not_modified) {
        // Starts from an empty set, so that the headers describing a body, such as Content-Type,
        // stay out of the 304.
        Headers h;
        for (const char* name : {"ETag", "Last-Modified", "Cache-Control"})
            if (auto v = headers.get(name)) h.set(name, *v);
        out.send_head(304, h, std::nullopt);
        out.finish();
        return;
    }

    std::uint64_t first = 0, last = size ? size - 1 : 0;
    int status = 200;
    if (auto range = request.headers.get("Range")) {
        // If-Range guards against joining parts of different versions. When its date is older than
        // the content or its tag is not exactly the current one, the range is dropped and the
        // whole body goes out with a 200.
        bool range_applies = true;
        if (auto if_range = request.headers.get("If-Range")) {
            if (auto date = parse_http_date(*if_range))
                range_applies = info.last_modified && *info.last_modified <= *date;
            else
                range_applies = !info.etag.empty() && *if_range == info.etag;
        }
        ByteRange r{};
        switch (range_applies ? parse_range(*range, size, r) : RangeResult::Ignored) {
            case RangeResult::One:
                status = 206;
                first = r.first;
                last = r.last;
                headers.set("Content-Range",
                            "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
                break;
            case RangeResult::Unsatisfiable: {
                Headers h;
                h.set("Content-Range", "bytes */" + std::to_string(size));
                out.send(416, h, "");
                return;
            }
            default:
                break;
        }
    }
    // For bytes 200 to 299 this is 100. The empty case needs its own branch, because first and
    // last are both 0 then and the formula would give 1.
    std::uint64_t length = size == 0 ? 0 : last - first + 1;

    // Read the first piece before committing to a status, so a failing read can still answer 500.
    std::string buffer(std::min<std::uint64_t>(length, 64 * 1024), '\0');
    std::size_t got = 0;
    if (length > 0) {
        auto n = source.read_at(first, buffer.data(), buffer.size());
        if (!n) {
            respond(out, 500, "text/plain; charset=utf-8", n.error().message);
            return;
        }
        got = *n;
    }
    if (!out.send_head(status, headers, length)) return;
    // The first piece has been read for HEAD as well, so a source that cannot be read answers 500
    // here just as it does for GET.
    if (request.method == "HEAD") {
        out.finish();
        return;
    }
    std::uint64_t offset = first, left = length;
    // Each pass sends what the previous read brought, starting with the piece read before the
    // head. A length of 150000 goes out as 65536, 65536 and 18928 bytes when the reads come back
    // full.
    while (left > 0) {
        if (got == 0) return;  // the content shrank under us; the connection is ended short
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(got, left));
        if (!out.write(std::string_view(buffer.data(), take))) return;
        offset += take;
        left -= take;
        if (left == 0) break;
        auto n = source.read_at(offset, buffer.data(),
                                static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left)));
        if (!n) return;
        got = *n;
    }
    out.finish();
}

}  // namespace orvel::http
