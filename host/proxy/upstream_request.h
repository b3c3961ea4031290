// What the proxy sends the catalogue server for a page request, and how it reads the answer's head;
// shared by the blocking and the event-loop forwarding.
#pragma once

#include "common/http/message.h"
#include "host/proxy/catalogue_address.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel::proxy {

// The client address the shell gives every page request; its host part goes into X-Forwarded-For.
inline constexpr std::string_view kPageClientAddress = "192.0.2.1";

// How long opening a connection to the catalogue server (with its TLS handshake) may take.
inline constexpr std::chrono::milliseconds kConnectTimeout{30000};

// Writes "http: proxy error: CAUSE" as one line in one write, so that lines of requests failing at the
// same time on other threads never run together.
void log_proxy_error(std::string_view cause);

// The cause logged for a request that had no answer byte within `limit`.
std::string answer_timeout_text(std::chrono::milliseconds limit);

// Request fields that stay with this hop (the standard list plus every field that Connection names).
bool is_hop_by_hop(std::string_view name, const http::Headers& headers);

// A curl header list freed with the object.
class HeaderList {
public:
    HeaderList() = default;
    HeaderList(HeaderList&& other) noexcept : list_(other.list_) { other.list_ = nullptr; }
    HeaderList& operator=(HeaderList&&) = delete;
    ~HeaderList() { curl_slist_free_all(list_); }
    void add(const std::string& line) { list_ = curl_slist_append(list_, line.c_str()); }
    curl_slist* get() const { return list_; }

private:
    curl_slist* list_ = nullptr;
};

// Gives `field` each field sent on for a page request, in order: its end-to-end fields, the catalogue's
// Host and X-Forwarded-For.
void forward_fields(const http::Request& request, const CatalogueAddress& address,
                    const std::function<void(std::string_view name, std::string_view value)>& field);

// The request line and fields of a forwarded request without a body, ready to write to a connection.
std::string compose_request_head(const http::Request& request, const CatalogueAddress& address);

// The options every transfer shares, set once on a new (or reset) handle.
void configure_handle(CURL* curl);

// Sets up a configured handle for one forwarded request: address, fields and method. The caller adds
// its callbacks (and the body reader when `has_body`).
struct UpstreamTransfer {
    std::string url;
    HeaderList fields;
    bool has_body = false;
    char error_text[CURL_ERROR_SIZE] = {};
};
void prepare_transfer(CURL* curl, const http::Request& request, const CatalogueAddress& address,
                      UpstreamTransfer& transfer);

// The largest answer head (status line and fields) passed on; cookies and long redirects make some large.
inline constexpr std::size_t kLargestAnswerHead = 64 * 1024;

// The answer's status and fields, as libcurl hands over its head lines or as the event-loop path parses them.
struct UpstreamAnswerHead {
    int status = 0;
    http::Headers headers;
    std::size_t head_bytes = 0;  // of the lines given to add_line

    void add_line(std::string_view line);
    // Why this answer cannot be passed to the page, or nothing when it can. Both forwarding paths ask
    // this of every final answer head, so they pass and refuse the same answers.
    std::optional<std::string> refusal() const;
    std::optional<std::uint64_t> content_length() const;
    // The fields passed on to the page (hop-by-hop ones and the length left out), moved out of this head:
    // asked once, when the head goes to the page.
    http::Headers take_forwarded();
};

// The text of a failed transfer for the "http: proxy error: " line.
std::string transfer_error_text(const UpstreamTransfer& transfer, CURLcode code);

void init_curl_once();

}  // namespace orvel::proxy
