#include "host/proxy/upstream_client.h"

#include "host/proxy/catalogue_proxy.h"

#include <curl/curl.h>

#include <cctype>
#include <iostream>
#include <optional>
#include <sstream>

namespace orvel::proxy {

struct UpstreamClient::EasyHandle {
    CURL* curl = curl_easy_init();
    ~EasyHandle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

namespace {

// A curl header list freed with the object.
struct HeaderList {
    curl_slist* list = nullptr;
    void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
    ~HeaderList() { curl_slist_free_all(list); }
};

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// One exchange: the client's request, the answer's head as it is parsed, and the client's writer.
struct Exchange {
    http::Request& request;
    http::ResponseWriter& out;
    int status = 0;
    http::Headers headers;
    bool client_gone = false;

    bool send_head_once() {
        if (out.head_sent()) return true;
        http::Headers forwarded;
        for (const auto& [name, value] : headers)
            if (!is_hop_by_hop(name, headers) && !http::iequals(name, "Content-Length")) forwarded.add(name, value);
        std::optional<std::uint64_t> length;
        if (auto cl = headers.get("Content-Length")) {
            try {
                length = std::stoull(*cl);
            } catch (...) {
            }
        }
        if (!out.send_head(status, forwarded, length)) client_gone = true;
        return !client_gone;
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line: an interim 1xx answer is followed by the real one, so start afresh.
        ex.headers = {};
        auto space = line.find(' ');
        ex.status = space == std::string_view::npos ? 502 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        ex.headers.add(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    if (!ex.send_head_once()) return 0;
    if (!ex.out.write(std::string_view(data, size * count))) {
        ex.client_gone = true;
        return 0;
    }
    return size * count;
}

size_t on_request_body(char* buffer, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    auto n = ex.request.body->read(buffer, size * count);
    if (!n) return CURL_READFUNC_ABORT;
    return *n;
}

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

bool is_hop_by_hop(std::string_view name, const http::Headers& headers) {
    for (std::string_view h : {"Connection", "Keep-Alive", "Proxy-Connection", "Proxy-Authenticate", "Proxy-Authorization",
                               "Te", "Trailer", "Transfer-Encoding", "Upgrade"})
        if (http::iequals(name, h)) return true;
    for (const auto& value : headers.get_all("Connection")) {
        std::stringstream tokens(value);
        std::string token;
        while (std::getline(tokens, token, ','))
            if (http::iequals(trim(token), name)) return true;
    }
    return false;
}

UpstreamClient::UpstreamClient(CatalogueAddress address) : address_(std::move(address)) { init_curl_once(); }

UpstreamClient::~UpstreamClient() = default;

std::unique_ptr<UpstreamClient::EasyHandle> UpstreamClient::take_handle() {
    {
        std::lock_guard lock(mu_);
        if (!idle_.empty()) {
            auto h = std::move(idle_.back());
            idle_.pop_back();
            curl_easy_reset(h->curl);  // keeps the handle's open connections
            return h;
        }
    }
    return std::make_unique<EasyHandle>();
}

void UpstreamClient::give_back(std::unique_ptr<EasyHandle> handle) {
    std::lock_guard lock(mu_);
    if (idle_.size() < 64) idle_.push_back(std::move(handle));
}

void UpstreamClient::forward(http::Request& request, http::ResponseWriter& out) {
    auto handle = take_handle();
    CURL* curl = handle->curl;
    Exchange ex{request, out, 0, {}, false};

    std::string query = forwarded_query(request.raw_query);
    std::string url = address_.origin() + request.raw_path + (query.empty() ? "" : "?" + query);

    HeaderList fields;
    const http::Headers& in = request.headers;
    std::string forwarded_for;
    bool has_accept = false;
    for (const auto& [name, value] : in) {
        if (http::iequals(name, "Te") && http::iequals(trim(value), "trailers")) {
            fields.add("Te: trailers");
            continue;
        }
        if (is_hop_by_hop(name, in) || http::iequals(name, "Host") || http::iequals(name, "Content-Length")) continue;
        if (http::iequals(name, "X-Forwarded-For")) {
            forwarded_for += (forwarded_for.empty() ? "" : ", ") + value;
            continue;
        }
        if (http::iequals(name, "Accept")) has_accept = true;
        fields.add(name + (value.empty() ? ";" : ": " + value));
    }
    forwarded_for += std::string(forwarded_for.empty() ? "" : ", ") + std::string(kPageClientAddress);
    fields.add("Host: " + address_.host);
    fields.add("X-Forwarded-For: " + forwarded_for);
    if (!has_accept) fields.add("Accept:");  // curl would add "Accept: */*" of its own
    fields.add("Expect:");                   // no 100-continue round trip

    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields.list);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // Large receive pieces: a streamed body costs one recv and one send per piece, and pieces still go
    // on as soon as they arrive.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);

    auto length = request.body->content_length();
    bool chunked_body = false;
    if (auto te = in.get("Transfer-Encoding")) chunked_body = te->find("chunked") != std::string::npos;
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (length || chunked_body) {
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_request_body);
        curl_easy_setopt(curl, CURLOPT_READDATA, &ex);
        if (length) curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*length));
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK) {
        if (ex.send_head_once()) out.finish();
    } else if (!out.head_sent()) {
        std::cerr << "http: proxy error: " << (error_text[0] ? error_text : curl_easy_strerror(rc)) << std::endl;
        http::respond(out, 502, "", "");
    } else {
        out.abort();  // the answer broke off: let the page see a cut answer, not a complete one
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    give_back(std::move(handle));
}

}  // namespace orvel::proxy
