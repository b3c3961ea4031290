// Requests and response writers of the loopback HTTP server, independent of the socket layer so that
// handlers can be unit-tested with in-memory doubles.
#pragma once

#include "common/text/ascii.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::http {

// Header fields in arrival order; names compare case-insensitively.
class Headers {
public:
    using Field = std::pair<std::string, std::string>;

    void add(std::string name, std::string value);
    void reserve(std::size_t fields) { fields_.reserve(fields); }
    // Replaces every field of that name with one field (or appends it).
    void set(std::string_view name, std::string value);
    void remove(std::string_view name);
    // Continues the value of the last field with a space and `more` (a folded head line); none: nothing.
    void extend_last(std::string_view more);
    std::optional<std::string> get(std::string_view name) const;
    std::vector<std::string> get_all(std::string_view name) const;
    bool has(std::string_view name) const { return get(name).has_value(); }

    const std::vector<Field>& fields() const { return fields_; }
    // Hands the fields over, leaving none.
    std::vector<Field> take_fields() { return std::exchange(fields_, {}); }
    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }

private:
    std::vector<Field> fields_;
};

using orvel::iequals;

// Whether the last transfer coding of the message is chunked, in any letter case (codings are tokens, which
// compare without case): then the body is framed by chunks.
bool body_is_chunked(const Headers& headers);

// Pulls the request body piece by piece; the server frames it (length or chunked).
class BodyReader {
public:
    virtual ~BodyReader() = default;
    // Reads up to `size` bytes; returns 0 at the end of the body and nullopt when the client failed.
    virtual std::optional<std::size_t> read(char* data, std::size_t size) = 0;
    // The declared length, when the request has one.
    virtual std::optional<std::uint64_t> content_length() const = 0;
};

// Reads a whole body of at most `limit` bytes; nullopt when it is longer or the client failed.
std::optional<std::string> read_all(BodyReader& body, std::size_t limit);

struct Request {
    std::string method;     // as sent, e.g. "GET"
    std::string target;     // raw request target, e.g. "/api/search?q=a%20b"
    std::string raw_path;   // target before '?', still percent-encoded
    std::string raw_query;  // target after '?', without it
    std::string path;       // raw_path percent-decoded
    int version = 11;       // 10 or 11
    Headers headers;
    std::string client_address;  // "ip:port" of the peer
    BodyReader* body = nullptr;  // never null while a handler runs
    // Turns true when the server stops: a handler that waits on something else gives up then.
    const std::atomic<bool>* server_stopping = nullptr;
    // Whether the client has hung up (for a handler that waits on something else and may give up); never
    // null while a handler runs.
    std::function<bool()> client_left = [] { return false; };

    // The value of a query key (decoded, '+' as space), first occurrence.
    std::optional<std::string> query_value(std::string_view key) const;
};

// Writes one response. Either the head is sent with a length (or none, then the body is chunked)
// and then the body in pieces, or `send` does it all at once.
class ResponseWriter {
public:
    virtual ~ResponseWriter() = default;
    // Returns false when the client is gone.
    virtual bool send_head(int status, const Headers& headers, std::optional<std::uint64_t> content_length) = 0;
    virtual bool write(std::string_view data) = 0;
    // Ends the body (sends the last chunk of a chunked body).
    virtual bool finish() = 0;
    virtual bool head_sent() const = 0;
    // Ends the exchange without completing the body, so the client sees a cut answer rather than a
    // short one that looks whole (the connection is closed).
    virtual void abort() = 0;

    bool send(int status, const Headers& headers, std::string_view body);
};

using Handler = std::function<void(Request&, ResponseWriter&)>;

// Convenience: a complete answer with one content type (none when empty).
void respond(ResponseWriter& out, int status, std::string_view content_type, std::string_view body);
void respond_json(ResponseWriter& out, int status, std::string_view json);

std::string percent_decode(std::string_view s, bool plus_as_space = false);
// Escapes everything but unreserved characters, as a query component (space as '+').
std::string query_escape(std::string_view s);

// Standard reason phrase for a status code.
std::string_view reason_phrase(int status);

}  // namespace orvel::http
