#include "common/http/response_framing.h"

#include <cstdio>

namespace orvel::http {
namespace {

// Appends a field name or value with any line breaks left out, so no handler can split the head.
void append_clean(std::string& out, std::string_view s) {
    // Two scans for one character each: find_first_of tests every character against the set one by one.
    if (s.find('\r') == std::string_view::npos && s.find('\n') == std::string_view::npos) {
        out.append(s);
        return;
    }
    for (char c : s)
        if (c != '\r' && c != '\n') out.push_back(c);
}

}  // namespace

bool status_has_no_body(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

std::string ResponseFraming::head(int status, const Headers& headers, std::optional<std::uint64_t> content_length) {
    no_body_ = head_request_ || status_has_no_body(status);
    std::string head;
    head.reserve(256);
    head.append("HTTP/1.1 ").append(std::to_string(status)).append(" ").append(reason_phrase(status)).append("\r\n");
    std::string connection;  // tokens a handler names, kept alongside our own "close"
    for (const auto& [name, value] : headers) {
        if (iequals(name, "Connection")) {
            if (!connection.empty()) connection += ", ";
            append_clean(connection, value);
            continue;
        }
        // Only the framing chosen below may describe the body, so a handler's own framing fields
        // are dropped.
        if (iequals(name, "Content-Length") || iequals(name, "Transfer-Encoding")) continue;
        append_clean(head, name);
        head.append(": ");
        append_clean(head, value);
        head.append("\r\n");
    }
    if (content_length) {
        // Tests the status rather than no_body_, so the answer to a HEAD request still states its
        // length.
        if (!status_has_no_body(status)) head += "Content-Length: " + std::to_string(*content_length) + "\r\n";
        remaining_ = *content_length;
    } else if (!no_body_) {
        if (http10_) {
            keep_alive_ = false;  // the end of the body is the end of the connection
        } else {
            chunked_ = true;
            head += "Transfer-Encoding: chunked\r\n";
        }
    }
    if (!keep_alive_) connection += connection.empty() ? "close" : ", close";
    if (!connection.empty()) head += "Connection: " + connection + "\r\n";
    head += "\r\n";
    return head;
}

bool ResponseFraming::frame(std::string_view data, Piece& piece) {
    piece = {};
    // In chunked framing an empty piece would get the size line "0", which ends the body early.
    if (no_body_ || data.empty()) {
        piece.skip = true;
        return true;
    }
    if (remaining_) {
        // Checked before the subtraction: with 10 bytes left, a piece of 12 is refused and the
        // count stays at 10.
        if (data.size() > *remaining_) return false;
        *remaining_ -= data.size();
        return true;
    }
    if (chunked_) {
        // The size is in hex, so 26 bytes give "1a". piece.before points into size_line_ and holds
        // only until the next chunk is framed.
        int n = std::snprintf(size_line_, sizeof size_line_, "%zx\r\n", data.size());
        piece.before = std::string_view(size_line_, static_cast<std::size_t>(n));
        piece.after = "\r\n";
    }
    return true;
}

bool ResponseFraming::count_bare(std::uint64_t size) {
    if (!bare() || size > *remaining_) return false;
    *remaining_ -= size;
    return true;
}

bool ResponseFraming::end(std::string_view& last) {
    last = {};
    if (remaining_ && *remaining_ != 0 && !no_body_) return false;  // promised bytes never came
    if (chunked_) last = "0\r\n\r\n";
    return true;
}

}  // namespace orvel::http
