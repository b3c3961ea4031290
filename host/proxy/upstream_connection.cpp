#include "host/proxy/upstream_connection.h"

#include "host/proxy/upstream_request.h"

namespace orvel::proxy {
namespace {

struct EasyHandle {
    CURL* curl = curl_easy_init();
    ~EasyHandle() {
        if (curl) curl_easy_cleanup(curl);
    }
    CURL* release() { return std::exchange(curl, nullptr); }
};

int stop_when_cancelled(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

}  // namespace

Result<std::unique_ptr<UpstreamConnection>> UpstreamConnection::open(const CatalogueAddress& address,
                                                                     const std::atomic<bool>& cancelled) {
    init_curl_once();
    EasyHandle handle;
    if (!handle.curl) return make_error("failed to open a connection: out of memory");
    char error_text[CURL_ERROR_SIZE] = {};
    std::string url = address.origin() + "/";
    CURL* curl = handle.curl;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Through an outbound HTTP proxy (from the environment) the connection is a tunnel, so the requests
    // we write on it reach the catalogue server as they are.
    curl_easy_setopt(curl, CURLOPT_HTTPPROXYTUNNEL, 1L);
    // Offers only HTTP/1.1 in the TLS handshake: the framing on the connection is ours.
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    // curl_easy_recv reads at most this much per call (16 KB by default): a streamed body then costs one
    // recv per large piece. The buffer libcurl allocates for it is never written on this connection.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kLargestRead));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &stop_when_cancelled);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&cancelled));
    CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (code != CURLE_OK) return make_error(error_text[0] ? error_text : curl_easy_strerror(code));
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK || socket == CURL_SOCKET_BAD)
        return make_error("failed to open a connection: no socket after connecting");
    // Plain: http straight to the server, not through a proxy's tunnel (which may itself run over TLS).
    long connect_code = 0;
    bool plain = address.scheme == "http" &&
                 curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code) == CURLE_OK && connect_code == 0;
    return std::unique_ptr<UpstreamConnection>(new UpstreamConnection(handle.release(), socket, plain));
}

UpstreamConnection::~UpstreamConnection() { curl_easy_cleanup(curl_); }  // closes the socket

UpstreamConnection::Io UpstreamConnection::send(std::string_view data) {
    Io io;
    CURLcode code = curl_easy_send(curl_, data.data(), data.size(), &io.bytes);
    if (code == CURLE_AGAIN)
        io.would_block = true;
    else if (code != CURLE_OK)
        io.error = curl_easy_strerror(code);
    return io;
}

UpstreamConnection::Io UpstreamConnection::receive(char* buffer, std::size_t size) {
    Io io;
    while (io.bytes < size) {
        std::size_t n = 0, wanted = size - io.bytes;
        CURLcode code = curl_easy_recv(curl_, buffer + io.bytes, wanted, &n);
        if (code == CURLE_AGAIN) {
            io.would_block = io.bytes == 0;
            break;
        }
        if (code != CURLE_OK) {
            if (io.bytes == 0) io.error = curl_easy_strerror(code);
            break;  // hand over what came; the error shows again on the next call
        }
        if (n == 0) {
            io.closed = io.bytes == 0;
            break;
        }
        io.bytes += n;
        // A short read of a plain socket has emptied it: asking again would only hear that.
        if (plain_ && n < wanted) break;
    }
    return io;
}

}  // namespace orvel::proxy
