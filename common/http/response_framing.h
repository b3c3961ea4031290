// How one response goes on the wire: the head text, and the framing of its body (declared length,
// chunked, or ended by closing for HTTP/1.0 clients). Shared by the blocking and the event-loop writers.
#pragma once

#include "common/http/message.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::http {

class ResponseFraming {
public:
    ResponseFraming(bool head_request, bool http10, bool keep_alive)
        : head_request_(head_request), http10_(http10), keep_alive_(keep_alive) {}

    // The head for this answer; decides the body's framing and whether the connection stays open.
    std::string head(int status, const Headers& headers, std::optional<std::uint64_t> content_length);

    // The text that goes before and after a body piece. False when the piece would exceed the declared
    // length. Pieces of an answer without a body frame to nothing (`skip`).
    struct Piece {
        std::string_view before;
        std::string_view after;
        bool skip = false;
    };
    bool frame(std::string_view data, Piece& piece);
    // Whether the body goes on the wire as it is, with no text around its pieces (a declared length).
    bool bare() const { return remaining_.has_value() && !no_body_; }
    // Counts `size` bytes of a bare body sent by other means; false when they exceed the declared length.
    bool count_bare(std::uint64_t size);
    // What ends the body; false when fewer bytes came than were promised.
    bool end(std::string_view& last);

    bool keep_alive() const { return keep_alive_; }

private:
    bool head_request_;
    bool http10_;
    bool keep_alive_;
    bool no_body_ = false;
    bool chunked_ = false;
    std::optional<std::uint64_t> remaining_;
    char size_line_[24] = {};
};

bool status_has_no_body(int status);

}  // namespace orvel::http
