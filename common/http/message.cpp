#include "common/http/message.h"

#include <algorithm>
#include <cctype>

namespace orvel::http {

void Headers::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void Headers::set(std::string_view name, std::string value) {
    // The new field goes to the end of the list, not to the old one's place. name is read again
    // after the removal, so it must not point into a field stored here.
    remove(name);
    fields_.emplace_back(std::string(name), std::move(value));
}

void Headers::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return iequals(f.first, name); });
}

void Headers::extend_last(std::string_view more) {
    if (fields_.empty() || more.empty()) return;
    auto& value = fields_.back().second;
    if (!value.empty()) value += ' ';
    value.append(more);
}

std::optional<std::string> Headers::get(std::string_view name) const {
    for (const auto& [n, v] : fields_)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

std::vector<std::string> Headers::get_all(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : fields_)
        if (iequals(n, name)) out.push_back(v);
    return out;
}

bool body_is_chunked(const Headers& headers) {
    std::string_view last;
    for (const auto& [name, value] : headers) {
        if (!iequals(name, "Transfer-Encoding")) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            if (auto coding = trim(rest.substr(0, comma)); !coding.empty()) last = coding;
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
    }
    return iequals(last, "chunked");
}

std::optional<std::string> read_all(BodyReader& body, std::size_t limit) {
    std::string out;
    // A declared length over the limit is refused before a byte is read; a body without one is
    // counted as it arrives. With a limit of 20000, reads of 16384 and 3616 bytes pass, and one
    // byte more gives nullopt.
    if (auto len = body.content_length(); len && *len > limit) return std::nullopt;
    char buffer[16384];
    for (;;) {
        auto n = body.read(buffer, sizeof buffer);
        if (!n) return std::nullopt;
        if (*n == 0) return out;
        if (out.size() + *n > limit) return std::nullopt;
        out.append(buffer, *n);
    }
}

std::optional<std::string> Request::query_value(std::string_view key) const {
    std::string_view q = raw_query;
    while (!q.empty()) {
        auto amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
        auto eq = pair.find('=');
        std::string name = percent_decode(pair.substr(0, eq), true);
        if (name == key)
            return eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1), true);
    }
    return std::nullopt;
}

bool ResponseWriter::send(int status, const Headers& headers, std::string_view body) {
    // The body size is declared as the length, and the first step that fails ends the call with
    // false.
    if (!send_head(status, headers, body.size())) return false;
    if (!body.empty() && !write(body)) return false;
    return finish();
}

void respond(ResponseWriter& out, int status, std::string_view content_type, std::string_view body) {
    Headers h;
    if (!content_type.empty()) h.add("Content-Type", std::string(content_type));
    out.send(status, h, body);
}

void respond_json(ResponseWriter& out, int status, std::string_view json) {
    respond(out, status, "application/json", json);
}

static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s, bool plus_as_space) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        // Both digits must be there, or the '%' is kept as it stands: "%41%2" becomes "A%2".
        // Decoded bytes skip the '+' test below, so "%2B" stays a plus even when plus_as_space is
        // set.
        if (c == '%' && i + 2 < s.size()) {
            int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plus_as_space && c == '+' ? ' ' : c);
    }
    return out;
}

std::string query_escape(std::string_view s) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters for bytes above 127: isalnum() must not get a negative value, and
    // the shift has to give an index from 0 to 15. Byte 0xE9 becomes "%E9".
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 416:
            return "Range Not Satisfiable";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        default:
            return "Unknown";
    }
}

}  // namespace orvel::http
