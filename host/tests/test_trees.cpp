/*
 * Sets up both sides of a host under test and talks to it over loopback. A test starts the
 * recording upstream first, gives its port to start_host, sends requests to the host's port, and
 * then reads from the upstream what was forwarded. The upstream's handler and the test share the
 * request list, which a mutex guards. A server that fails to start throws, so a test does not go
 * on with half a setup.
 */
#include "host/tests/test_trees.h"

#include <stdexcept>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orvel::testing {

assets::AssetTree small_tree() {
    // The lengths are given because both strings hold zero bytes: built from a bare pointer they
    // would end after 8 of 16 bytes and 4 of 8. Static storage keeps the bytes alive after the
    // function returns.
    static const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    static const std::string woff2("wOF2\0\1\0\0", 8);
    // Each tag carries its own double quotes, as an ETag value does in HTTP. README is the one
    // entry without the public/ prefix, and blob.bin holds only control bytes.
    return assets::AssetTree({
        {"public/index.html",
         {"<!doctype html><html><head><title>t</title></head><body>page</body></html>", "\"i1\"", 1700000000}},
        {"public/scripts/app.js", {"export const x = 1;\n", "\"a1\"", 1700000000}},
        {"public/styles/style.css", {"body{}", "\"s1\"", 1700000000}},
        {"public/themes.json", {"[]", "\"t1\"", 1700000000}},
        {"public/icons/play.svg", {"<svg/>", "\"p1\"", 1700000000}},
        {"public/icon-noext", {png, "\"n1\"", 1700000000}},
        {"public/fonts/inter.woff2", {woff2, "\"w1\"", 1700000000}},
        {"public/notes.txt", {"plain words\n", "\"x1\"", 1700000000}},
        {"public/blob.bin", {std::string_view("\x01\x02\x03\x04", 4), "\"b1\"", 1700000000}},
        {"public/digits.dat", {"0123456789", "\"d1\"", 1700000000}},
        {"README", {"outside the root", "\"r1\"", 1700000000}},
    });
}

RecordingUpstream::RecordingUpstream(http::Handler respond) : respond_(std::move(respond)) {
    // The handler uses the mutex, the list and respond_ through this. The server is the last
    // member, so it is created after them and destroyed before them.
    server_ = std::make_unique<http::Server>(http::ServerOptions{}, [this](http::Request& req,
                                                                           http::ResponseWriter& out) {
        // The body is read whole, up to 64 << 20 = 67108864 bytes. A failed read is recorded as
        // "<bad body>" and the request is still answered.
        RecordedRequest r{req.method, req.target, req.headers, read_all(*req.body, 64 << 20).value_or("<bad body>")};
        {
            // The lock covers only the append, so a slow respond_ does not hold up requests().
            // Recording comes before answering: a client that has its answer will find its request
            // in the list.
            std::lock_guard lock(mu_);
            requests_.push_back(r);
        }
        if (respond_)
            respond_(req, out);
        else
            http::respond_json(out, 200, "{}");
    });
    if (!server_->start()) throw std::runtime_error("upstream failed to start");
}

std::vector<RecordedRequest> RecordingUpstream::requests() {
    // The copy is made under the lock, so requests that arrive later do not change the caller's
    // list.
    std::lock_guard lock(mu_);
    return requests_;
}

std::unique_ptr<host::HostServer> start_host(std::uint16_t catalogue_port, const assets::AssetTree& tree,
                                             std::vector<shell::BoundObject> objects,
                                             std::chrono::milliseconds answer_timeout) {
    host::HostSettings settings;
    settings.catalogue = {"http", "127.0.0.1:" + std::to_string(catalogue_port)};
    settings.answer_timeout = answer_timeout;
    auto host = host::HostServer::start(settings, tree, std::move(objects));
    if (!host) throw std::runtime_error(host.error().message);
    // A unique_ptr cannot be copied, so it is moved out of the result.
    return std::move(*host);
}

std::optional<RawResponse> host_request(std::uint16_t port, const std::string& method, const std::string& target,
                                        const std::string& extra_fields, const std::string& body) {
    // extra_fields goes in as it stands, so each field in it must end with its own CRLF.
    std::string req =
        method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + extra_fields;
    if (!body.empty()) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    // The answer to HEAD has no body, even when its fields give a length.
    return raw_request(port, req, method == "HEAD");
}

std::uint16_t closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("failed to bind a loopback socket");
    // The address was bound with port 0, which lets the kernel pick a free port; the chosen one
    // has to be read back.
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // nothing listens there now
    return ntohs(addr.sin_port);
}

}  // namespace orvel::testing
