// Coverage-guided fuzzing of how the shared HTTP server reads a connection's bytes into requests:
// heads under the header limit, then bodies with an announced length or chunked framing, pipelined
// one after another as a client may send them. Whatever the bytes, every request read must hold.
#include "common/http/blocking_exchange.h"

#include <boost/beast/http/error.hpp>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

namespace bhttp = boost::beast::http;
using namespace orvel::http;

void require(bool holds) {
    if (!holds) std::abort();
}

// A small header limit, so that the fuzzer meets it with inputs of a few hundred bytes.
constexpr std::uint32_t kHeaderLimit = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::beast::flat_buffer buffer;
    auto space = buffer.prepare(size);
    std::copy(data, data + size, static_cast<std::uint8_t*>(space.data()));
    buffer.commit(size);

    while (buffer.size() > 0) {
        RequestParser parser;
        parser.header_limit(kHeaderLimit);
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        boost::system::error_code ec;
        // The head, as the event loop reads it.
        while (buffer.size() > 0 && !parser.is_header_done()) {
            std::size_t used = parser.put(buffer.data(), ec);
            require(used <= buffer.size());
            buffer.consume(used);
            if (ec || used == 0) break;
        }
        if (!parser.is_header_done()) return 0;  // an incomplete or refused head ends the connection

        Request request = make_request(parser, "192.0.2.1:1");
        require(!request.method.empty());
        require(request.target.starts_with(request.raw_path));
        require(request.raw_path.size() + (request.raw_query.empty() ? 0 : 1) + request.raw_query.size() <=
                request.target.size());
        require(request.version == 10 || request.version == 11);

        // The body, as a handler reads it: in pieces into its own small buffer.
        std::array<char, 97> piece{};
        std::uint64_t body_bytes = 0;
        while (!parser.is_done()) {
            auto& body = parser.get().body();
            body.data = piece.data();
            body.size = piece.size();
            std::size_t used = parser.put(buffer.data(), ec);
            require(used <= buffer.size());
            buffer.consume(used);
            if (ec == bhttp::error::need_buffer) ec = {};
            std::size_t got = piece.size() - parser.get().body().size;
            require(got <= piece.size());
            body_bytes += got;
            if (ec || (used == 0 && got == 0)) {
                if (ec == bhttp::error::need_more || !ec) parser.put_eof(ec);
                break;
            }
        }
        if (!parser.is_done()) return 0;
        auto length = parser.content_length();
        if (length && !parser.chunked()) require(body_bytes == *length);
    }
    return 0;
}
