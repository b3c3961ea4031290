// One request served on a worker thread with blocking I/O: the handler reads the body straight from
// the socket and writes its answer straight to it. Used for every handler that may block (files,
// databases, bridge calls); the connection goes back to its event loop afterwards.
#pragma once

#include "common/http/message.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace orvel::http {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::buffer_body>;

// Builds the request from a parsed head (without a body reader: the exchange that serves it sets one).
Request make_request(const RequestParser& parser, const std::string& peer);

struct BlockingExchangeSetup {
    int fd;           // blocking, with SO_RCVTIMEO/SO_SNDTIMEO set, while the exchange runs; not closed by it
    bool keep_alive;  // the client asked for it and the server is not stopping
    const std::atomic<bool>* stopping = nullptr;  // the server's stop signal, for the handler
    // The start of the body, already received on the loop; the handler reads it before what follows.
    std::string received_body;
    // The rest of the body must have come by then; a read after it fails.
    std::optional<std::chrono::steady_clock::time_point> body_deadline;
};

// Serves `request`, whose head `parser` holds; returns whether the connection may carry another
// request (the answer was complete, the body read or skipped, and both sides keep the connection).
bool serve_blocking_exchange(BlockingExchangeSetup setup, Request request, RequestParser& parser,
                             boost::beast::flat_buffer& buffer, const Handler& handler);

}  // namespace orvel::http
