/*
 * Sorts each request into one route and answers it through the bridge, the middleware or the page
 * rewriter. For a page, the middleware writes into a holding writer instead of the real response:
 * answers that need no rewriting stream straight through, while a 404 or an HTML 200 is kept in
 * memory until the middleware returns, then replaced or given the bridge scripts. Until the port
 * is set, requests are refused.
 */
#include "host/shell/shell.h"

#include "host/shell/page_injection.h"

#include <charconv>
#include <optional>

namespace orvel::shell {
namespace {

// Holds back an answer that the page route rewrites (404, or 200 HTML) and passes any other through.
class PageHoldingWriter : public http::ResponseWriter {
public:
    explicit PageHoldingWriter(http::ResponseWriter& out) : out_(out) {}

    // The choice made here governs the writes, finish and abort that follow. For a held answer the
    // length is dropped, since the body sent later differs in size.
    bool send_head(int status, const http::Headers& headers, std::optional<std::uint64_t> length) override {
        auto type = headers.get("Content-Type");
        holding_ = status == 404 || (status == 200 && type && type->find("text/html") != std::string::npos);
        started_ = true;
        if (!holding_) return out_.send_head(status, headers, length);
        status_ = status;
        headers_ = headers;
        return true;
    }
    bool write(std::string_view data) override {
        if (!holding_) return out_.write(data);
        // False reports a failed write to the middleware. The limit is 16 << 20 = 16777216 bytes
        // in total, and a chunk that would pass it is not stored, not even in part.
        if (body_.size() + data.size() > kMaxHeldPage) return false;
        body_.append(data);
        return true;
    }
    bool finish() override { return holding_ ? (finished_ = true) : out_.finish(); }
    // True for a held head as well, so the middleware sees its answer as begun although the client
    // has received nothing.
    bool head_sent() const override { return started_; }
    void abort() override {
        if (holding_)
            aborted_ = true;
        else
            out_.abort();
    }

    bool holding() const { return holding_; }
    bool complete() const { return finished_ && !aborted_; }
    int status() const { return status_; }
    const http::Headers& headers() const { return headers_; }
    const std::string& body() const { return body_; }

private:
    static constexpr std::size_t kMaxHeldPage = 16 << 20;
    http::ResponseWriter& out_;
    bool started_ = false;
    bool holding_ = false;
    bool finished_ = false;
    bool aborted_ = false;
    int status_ = 0;
    http::Headers headers_;
    std::string body_;
};

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string default_page() {
    return "<!doctype html><html><head><meta charset=\"utf-8\"><title>Orvel</title>"
           "<style>body{background:#1b263b;color:#e0e1dd;font-family:sans-serif;display:grid;place-items:center;"
           "height:100vh;margin:0}a{color:#8ecae6}</style></head><body><main><h1>Nothing here</h1>"
           "<p>This page does not exist. <a href=\"/\">Back to Orvel</a></p></main></body></html>";
}

Shell::Shell(http::Handler middleware, Bridge bridge)
    : middleware_(std::move(middleware)), bridge_(std::move(bridge)) {}

// Both prefixes are ten characters long. The rest must be the port in plain decimal: with port
// 8080, "08080" fails on the leading zero and "8080x" because parsing stops before the end. An
// empty port already fails in from_chars, so front() is not reached.
bool Shell::is_own_host(std::string_view host) const {
    std::string_view port;
    if (host.starts_with("127.0.0.1:"))
        port = host.substr(10);
    else if (host.starts_with("localhost:"))
        port = host.substr(10);
    else
        return false;
    unsigned number = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    return ec == std::errc() && end == port.data() + port.size() && port.front() != '0' && number == port_.load();
}

Shell::Route Shell::route(const http::Request& req) const {
    auto host = req.headers.get("Host");
    // Only this origin may talk to us: a page elsewhere that rebinds a name to 127.0.0.1 gets nothing.
    if (port_ == 0 || !host || !is_own_host(*host)) return Route::refused;
    // Checked ahead of the paths, so an upgrade request for a bridge script or a page also takes
    // the WebSocket route.
    if (auto upgrade = req.headers.get("Upgrade"); upgrade && http::iequals(*upgrade, "websocket"))
        return Route::websocket;
    if (req.method == "GET" && req.path == kIpcScriptPath) return Route::ipc_script;
    if (req.method == "GET" && req.path == kRuntimeScriptPath) return Route::runtime_script;
    if (req.method == "POST" && req.path == kCallPath) return Route::call;
    // "/" and "/albums/index.html" count as pages, while "/albums" without the slash goes to the
    // middleware.
    if (req.method == "GET" && (ends_with(req.path, "/") || ends_with(req.path, "/index.html"))) return Route::page;
    return Route::middleware;
}

void Shell::handle(http::Request& req, http::ResponseWriter& out) {
    switch (route(req)) {
        case Route::refused:
            return http::respond(out, 403, "", "");
        case Route::websocket:
            return http::respond(out, 501, "", "");
        case Route::ipc_script:
            return bridge_.serve_ipc_script(out);
        case Route::runtime_script:
            return bridge_.serve_runtime_script(req, out);
        case Route::call: {
            // One load, so both accepted origins name the same port.
            const std::string port = std::to_string(port_.load());
            return bridge_.serve_call(req, out, {"http://127.0.0.1:" + port, "http://localhost:" + port});
        }
        case Route::page:
            return serve_page(req, out);
        case Route::middleware:
            return middleware_(req, out);
    }
}

void Shell::serve_page(http::Request& req, http::ResponseWriter& out) {
    PageHoldingWriter held(out);
    middleware_(req, held);
    // The answer has already gone out through the writer, or no head was sent at all.
    if (!held.holding()) return;
    // A page cut short must not be sent as a whole one; its head was held back, so the real
    // response can still be aborted.
    if (!held.complete()) {
        out.abort();
        return;
    }
    http::Headers headers;
    headers.add("Content-Type", "text/html; charset=utf-8");
    if (held.status() == 404) {
        // The missing page is answered with 200, and the default page goes out without the bridge
        // scripts.
        out.send(200, headers, default_page());
        return;
    }
    // The rewritten page is not the file the validators describe, so they are not passed on.
    for (const auto& [name, value] : held.headers())
        if (http::iequals(name, "Cache-Control") || http::iequals(name, "Set-Cookie")) headers.add(name, value);
    out.send(200, headers, insert_into_head(held.body(), bridge_script_tags()));
}

}  // namespace orvel::shell
