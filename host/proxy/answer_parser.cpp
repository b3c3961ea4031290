/*
 * Parses an upstream HTTP answer as its bytes arrive and hands the head and the pieces of the body
 * to the caller's events. take() feeds the parser and keeps what it could not use yet in pending_;
 * take_end() settles the answer when the connection closes. Interim answers are dropped, each
 * giving way to a new parser. A body of known length may also go round the parser: body_left()
 * says how much is due and passed_by() counts it off.
 */
#include "host/proxy/answer_parser.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include <limits>

namespace orvel::proxy {

namespace bhttp = boost::beast::http;
using boost::beast::error_code;

// Beast calls these hooks from inside put(). Only the head is stored; body views point into the
// bytes being parsed and go straight to events_, a reference to the AnswerParser's own member.
class AnswerParser::Beast : public bhttp::basic_parser<false> {
public:
    explicit Beast(const Events& events) : events_(events) {
        header_limit(kLargestAnswerHead);
        // Streams run to any length. (Not boost::none: this Beast compares a length against the empty
        // limit as if it were exceeded.)
        body_limit(std::numeric_limits<std::uint64_t>::max());
        eager(true);
    }
    UpstreamAnswerHead head;
    bool interim = false;
    std::string refused;  // why the final head cannot be passed on

private:
    void on_request_impl(bhttp::verb, boost::beast::string_view, boost::beast::string_view, int,
                         error_code& ec) override {
        ec = bhttp::error::bad_method;  // never called for answers
    }
    void on_response_impl(int code, boost::beast::string_view, int, error_code&) override {
        head.status = code;
        head.headers.reserve(16);  // room for a usual answer's fields at once, not grown field by field
        // 101 counts as final although it is a 1xx, because the connection changes protocol after
        // it.
        interim = code >= 100 && code < 200 && code != 101;
    }
    void on_field_impl(bhttp::field, boost::beast::string_view name, boost::beast::string_view value,
                       error_code&) override {
        head.headers.add(std::string(name), std::string(value));
    }
    void on_header_impl(error_code& ec) override {
        if (interim) return;
        if (auto why = head.refusal()) {
            refused = std::move(*why);
            // Makes put() fail, and take() then reports refused instead of its malformed-answer
            // text.
            ec = bhttp::error::bad_value;
            return;
        }
        events_.head(head);
    }
    void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
    std::size_t on_body_impl(boost::beast::string_view body, error_code&) override {
        events_.body(std::string_view(body.data(), body.size()));
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, boost::beast::string_view, error_code&) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, boost::beast::string_view body, error_code&) override {
        events_.body(std::string_view(body.data(), body.size()));
        return body.size();
    }
    void on_finish_impl(error_code&) override {}

    const Events& events_;
};

AnswerParser::AnswerParser(bool head_request, Events events) : head_request_(head_request), events_(std::move(events)) {
    start_answer();
}

AnswerParser::~AnswerParser() = default;

void AnswerParser::start_answer() {
    parser_ = std::make_unique<Beast>(events_);
    // An answer to HEAD may state a Content-Length but carries no body; without this the parser
    // would wait for one.
    parser_->skip(head_request_);
}

bool AnswerParser::take(std::string_view bytes) {
    std::string_view rest = bytes;
    if (!pending_.empty()) {
        pending_.append(bytes);
        rest = pending_;
    }
    while (!rest.empty()) {
        if (parser_->is_done()) {
            if (!parser_->interim) break;  // bytes beyond the answer
            start_answer();
        }
        error_code ec;
        std::size_t used = parser_->put(boost::asio::const_buffer(rest.data(), rest.size()), ec);
        rest.remove_prefix(used);
        if (ec == bhttp::error::need_more || (!ec && used == 0)) break;
        if (ec) {
            error_ = parser_->refused.empty() ? "malformed answer: " + ec.message() : parser_->refused;
            return false;
        }
    }
    // Replaces an interim answer that ended exactly with these bytes, so that take_end() finds a
    // parser that has got nothing. Otherwise a close right after a 100 would pass as a whole
    // answer.
    if (parser_->is_done() && parser_->interim) start_answer();
    // rest may be a view into pending_, so it is copied out before pending_ is replaced.
    std::string left(rest);
    pending_ = std::move(left);
    return true;
}

std::optional<std::uint64_t> AnswerParser::body_left() const {
    if (bypass_left_) return bypass_left_;
    if (!parser_->is_header_done() || parser_->interim || parser_->is_done() || parser_->chunked() || !pending_.empty())
        return std::nullopt;
    auto left = parser_->content_length_remaining();
    return left ? std::optional<std::uint64_t>(*left) : std::nullopt;
}

// With Content-Length 1000 and 300 bytes parsed, body_left() is 700; passed_by(500) leaves 200,
// and 200 more make done() true. Call it only after body_left() gave a number, as the count would
// otherwise start at 0.
void AnswerParser::passed_by(std::uint64_t n) {
    if (!bypass_left_) bypass_left_ = body_left().value_or(0);
    *bypass_left_ -= std::min(n, *bypass_left_);
}

bool AnswerParser::take_end() {
    if (done()) return true;
    if (!parser_->got_some()) {
        error_ = "the connection closed before an answer";
        return false;
    }
    error_code ec;
    // A body with neither a length nor chunks ends at the close and is accepted here; one cut
    // short gives an error.
    parser_->put_eof(ec);
    if (ec) {
        error_ = parser_->is_header_done() ? "the connection closed before the answer ended"
                                           : "the connection closed before an answer";
        return false;
    }
    return true;
}

bool AnswerParser::done() const {
    return (parser_->is_done() && !parser_->interim) || bypass_left_ == std::uint64_t{0};
}

// Bytes left in pending_ would be taken for the start of the next answer, so they rule out reuse.
bool AnswerParser::keeps_connection() const {
    return done() && parser_->keep_alive() && parser_->head.status != 101 && pending_.empty();
}

}  // namespace orvel::proxy
