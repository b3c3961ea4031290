// Reads the catalogue server's HTTP/1.1 answer as it arrives on a connection: the status and fields
// once the head is complete, then the body's pieces with any chunked framing taken off. Interim 1xx
// answers are skipped. One parser per answer.
#pragma once

#include "host/proxy/upstream_request.h"

#include <boost/beast/http/basic_parser.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::proxy {

class AnswerParser {
public:
    struct Events {
        std::function<void(UpstreamAnswerHead&)>
            head;  // the final answer's head, before any body; its fields may be taken
        std::function<void(std::string_view)> body;
    };
    // `head_request`: the answer to HEAD has no body whatever its fields say.
    AnswerParser(bool head_request, Events events);
    ~AnswerParser();
    AnswerParser(const AnswerParser&) = delete;  // the parser refers to `events_`
    AnswerParser& operator=(const AnswerParser&) = delete;

    // Takes bytes as they come; false with `error()` when the answer is malformed.
    bool take(std::string_view bytes);
    // The server closed the connection: ends an answer that runs to the close; false if that cuts it short.
    bool take_end();

    bool done() const;
    // The body bytes still to come when they may bypass the parser: the final head has been read, the
    // body has a declared length (no chunked framing) and no bytes wait here. Nothing otherwise.
    std::optional<std::uint64_t> body_left() const;
    // `n` of those bytes went to the page without passing through here.
    void passed_by(std::uint64_t n);
    // Whether the connection can carry another request after this answer.
    bool keeps_connection() const;
    // Bytes after the answer's end (a server that sends more than it was asked for).
    bool has_extra_bytes() const { return !pending_.empty(); }
    const std::string& error() const { return error_; }

private:
    class Beast;
    void start_answer();

    bool head_request_;
    Events events_;
    std::unique_ptr<Beast> parser_;
    std::string pending_;                       // bytes the parser has not taken yet (an incomplete head)
    std::optional<std::uint64_t> bypass_left_;  // of the body, once bytes go by
    std::string error_;
};

}  // namespace orvel::proxy
