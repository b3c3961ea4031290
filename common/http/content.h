// Serving a fixed body (an embedded file, a media file on disk) with byte ranges and conditional
// requests: 200, 206 for one satisfiable range, 416 for an unsatisfiable one, 304 for a fresh copy.
#pragma once

#include "common/http/message.h"
#include "common/result.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace orvel::http {

// Random access to the bytes being served.
class ContentSource {
public:
    virtual ~ContentSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads up to `size` bytes at `offset`; fewer only at the end.
    virtual Result<std::size_t> read_at(std::uint64_t offset, char* data, std::size_t size) = 0;
};

class MemoryContent : public ContentSource {
public:
    explicit MemoryContent(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    Result<std::size_t> read_at(std::uint64_t offset, char* data, std::size_t size) override;

private:
    std::string_view bytes_;
};

// A file opened read-only; closed with the object.
class FileContent : public ContentSource {
public:
    static Result<FileContent> open(const std::string& path);
    FileContent(FileContent&& other) noexcept;
    FileContent& operator=(FileContent&&) = delete;
    ~FileContent() override;
    std::uint64_t size() const override { return size_; }
    std::time_t modified() const { return modified_; }
    Result<std::size_t> read_at(std::uint64_t offset, char* data, std::size_t size) override;

private:
    FileContent(int fd, std::uint64_t size, std::time_t modified) : fd_(fd), size_(size), modified_(modified) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
    std::time_t modified_ = 0;
};

struct ContentInfo {
    std::string content_type;                  // empty: no Content-Type field
    std::string etag;                          // quoted strong tag, or empty
    std::optional<std::time_t> last_modified;  // for Last-Modified / If-Modified-Since
    Headers extra_headers;                     // e.g. Cache-Control, Content-Disposition
};

// Answers GET and HEAD for the content. A read error before the head is sent answers 500 with its text.
void serve_content(const Request& request, ResponseWriter& out, ContentSource& source, const ContentInfo& info);

std::string http_date(std::time_t t);
std::optional<std::time_t> parse_http_date(std::string_view s);

}  // namespace orvel::http
