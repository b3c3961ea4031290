/*
 * Turns a page request into what the catalogue server receives, and checks and filters the head of
 * its answer. Both forwarding paths draw on the same field rules: forward_fields picks the request
 * fields, and either compose_request_head writes them as text or prepare_transfer hands them to
 * libcurl. On the way back, add_line collects the head line by line, refusal judges it once it is
 * whole, and content_length must be read before take_forwarded, which empties the head.
 */
#include "host/proxy/upstream_request.h"
#include "common/text/ascii.h"

#include "host/proxy/catalogue_proxy.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace orvel::proxy {
void log_proxy_error(std::string_view cause) {
    std::string line = "http: proxy error: ";
    line.append(cause).append("\n");
    // A write may take part of the line, so the loop goes on with the rest. An interrupted write
    // is tried again; after any other failure the remainder of the line is dropped.
    for (std::string_view rest = line; !rest.empty();) {
        ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string answer_timeout_text(std::chrono::milliseconds limit) {
    return "the catalogue sent no answer within " + std::to_string(limit.count()) + " ms";
}

void init_curl_once() {
    // Every UpstreamClient and every connection opened comes through here, possibly on several
    // threads at once; call_once makes late callers wait until the first has finished the global
    // setup.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

// A name added here must stand under the case of its own length, or it never matches. The
// comparison ignores case.
bool is_standard_hop_by_hop(std::string_view name) {
    // By length first: every field of every answer is asked, and most match no name of that length.
    switch (name.size()) {
        case 2:
            return http::iequals(name, "Te");
        case 7:
            return http::iequals(name, "Trailer") || http::iequals(name, "Upgrade");
        case 10:
            return http::iequals(name, "Connection") || http::iequals(name, "Keep-Alive");
        case 16:
            return http::iequals(name, "Proxy-Connection");
        case 17:
            return http::iequals(name, "Transfer-Encoding");
        case 18:
            return http::iequals(name, "Proxy-Authenticate");
        case 19:
            return http::iequals(name, "Proxy-Authorization");
        default:
            return false;
    }
}

// The field names that the Connection fields of `headers` name.
std::vector<std::string_view> connection_tokens(const http::Headers& headers) {
    // The tokens are views into the values of `headers`, so they hold only as long as those
    // strings stay where they are.
    std::vector<std::string_view> tokens;
    for (const auto& [field, value] : headers) {
        if (!http::iequals(field, "Connection")) continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            // Without a comma, find gives npos and substr takes all that is left. "close,
            // ,X-Trace" yields "close" and "X-Trace": the blank piece between the commas is
            // skipped.
            std::string_view token = trim(rest.substr(0, comma));
            if (!token.empty()) tokens.push_back(token);
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
    }
    return tokens;
}

// Takes the tokens ready-made, so that a loop over all fields reads the Connection fields once and
// not again for each name.
bool is_hop_by_hop(std::string_view name, const std::vector<std::string_view>& tokens) {
    if (is_standard_hop_by_hop(name)) return true;
    for (auto token : tokens)
        if (http::iequals(token, name)) return true;
    return false;
}

}  // namespace

bool is_hop_by_hop(std::string_view name, const http::Headers& headers) {
    return is_hop_by_hop(name, connection_tokens(headers));
}

void forward_fields(const http::Request& request, const CatalogueAddress& address,
                    const std::function<void(std::string_view name, std::string_view value)>& field) {
    const http::Headers& in = request.headers;
    std::string forwarded_for;
    const auto tokens = connection_tokens(in);
    for (const auto& [name, value] : in) {
        // Te is on the hop-by-hop list, so this must come before that test. Just the exact value
        // "trailers" goes on; "trailers, deflate" falls through and is dropped.
        if (http::iequals(name, "Te") && http::iequals(trim(value), "trailers")) {
            field("Te", "trailers");
            continue;
        }
        // Host is replaced below by the catalogue's own. The length is left to whoever frames the
        // request: compose_request_head or libcurl.
        if (is_hop_by_hop(name, tokens) || http::iequals(name, "Host") || http::iequals(name, "Content-Length"))
            continue;
        // Several X-Forwarded-For fields are joined into one in their order, with the page's
        // address last: "a" and "b" go out as "a, b, " followed by kPageClientAddress.
        if (http::iequals(name, "X-Forwarded-For")) {
            forwarded_for.append(forwarded_for.empty() ? "" : ", ").append(value);
            continue;
        }
        field(name, value);
    }
    forwarded_for.append(forwarded_for.empty() ? "" : ", ").append(kPageClientAddress);
    field("Host", address.host);
    field("X-Forwarded-For", forwarded_for);
}

std::string compose_request_head(const http::Request& request, const CatalogueAddress& address) {
    std::string query = forwarded_query(request.raw_query);
    std::string head;
    head.reserve(512);
    head.append(request.method).append(" ").append(request.raw_path);
    if (!query.empty()) head.append("?").append(query);
    head.append(" HTTP/1.1\r\n");
    forward_fields(request, address, [&head](std::string_view name, std::string_view value) {
        head.append(name).append(": ").append(value).append("\r\n");
    });
    // Servers may refuse these methods without a length (411), even when there is nothing to send.
    if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH")
        head.append("Content-Length: 0\r\n");
    head.append("\r\n");
    return head;
}

void prepare_transfer(CURL* curl, const http::Request& request, const CatalogueAddress& address,
                      UpstreamTransfer& transfer) {
    std::string query = forwarded_query(request.raw_query);
    transfer.url = address.origin() + request.raw_path + (query.empty() ? "" : "?" + query);

    HeaderList& fields = transfer.fields;
    bool has_accept = false;
    forward_fields(request, address, [&](std::string_view name, std::string_view value) {
        if (http::iequals(name, "Accept")) has_accept = true;
        // To libcurl "Name:" with nothing after it means leaving the field out, while "Name;"
        // sends it with an empty value. An empty field from the page therefore needs the semicolon
        // to survive.
        fields.add(std::string(name).append(value.empty() ? ";" : ": ").append(value));
    });
    if (!has_accept) fields.add("Accept:");  // curl would add "Accept: */*" of its own
    fields.add("Expect:");                   // no 100-continue round trip

    curl_easy_setopt(curl, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, fields.get());
    // libcurl keeps the pointers to this buffer and to the field list, so `transfer` must outlive
    // the transfer itself.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.error_text);

    // Every method option is set each time, as handles are reused without a reset.
    bool chunked_body = http::body_is_chunked(request.headers);
    auto length = request.body ? request.body->content_length() : std::nullopt;
    // Setting HTTPGET also switches NOBODY and UPLOAD off, so it must come before the branches
    // below, which turn one of them on again.
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
    // A size of -1 means unknown. For a chunked page body it stays so, and libcurl then frames the
    // upload as chunked itself, the page's own Transfer-Encoding having been dropped as
    // hop-by-hop.
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    // Tested first, so a HEAD request is sent without a body whatever its fields say. NOBODY also
    // keeps libcurl from waiting for an answer body.
    if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (length || chunked_body) {
        transfer.has_body = true;
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        if (length) curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(*length));
        // UPLOAD alone would send the request as PUT; this puts the page's method back.
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method != "GET") {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

void configure_handle(CURL* curl) {
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kConnectTimeout.count()));
    // Otherwise libcurl would fold "/../" and "/./" out of the path, and the catalogue would see
    // another path than the page asked for.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    // Large receive pieces: a streamed body costs one recv and one send per piece, and pieces still go
    // on as soon as they arrive. Set once per handle: changing it frees and allocates the buffer.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 512L * 1024);
}

void UpstreamAnswerHead::add_line(std::string_view line) {
    if (line.substr(0, 5) == "HTTP/") {
        // A new status line: an interim 1xx answer is followed by the real one, so start afresh.
        headers = {};
        head_bytes = 0;
        auto space = line.find(' ');
        // "HTTP/1.1 200 OK" has its first space at 8, so the three characters from 9 give 200.
        // Text that is no number gives 0, which refusal turns down.
        status = space == std::string_view::npos ? 502 : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    }
    head_bytes += line.size();
    if (line.substr(0, 5) == "HTTP/") return;
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // An obsolete folded line continues the field before it.
        headers.extend_last(trim(line));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.add(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    }
}

std::optional<std::string> UpstreamAnswerHead::refusal() const {
    // Needs its own test, since 101 lies inside the range accepted next.
    if (status == 101) return "the server switched protocols, which a page request cannot follow";
    if (status < 100 || status > 599) return "malformed answer: status " + std::to_string(status);
    if (head_bytes > kLargestAnswerHead)
        return "malformed answer: the head is larger than " + std::to_string(kLargestAnswerHead) + " bytes";
    std::size_t lengths = 0, codings = 0;
    std::string_view length, coding;  // the last of each
    for (const auto& [name, value] : headers) {
        if (http::iequals(name, "Content-Length"))
            ++lengths, length = value;
        else if (http::iequals(name, "Transfer-Encoding"))
            ++codings, coding = value;
    }
    if (codings > 0) {
        // Only plain chunked framing is taken off; any other coding would reach the page still applied.
        if (codings != 1 || !http::iequals(trim(coding), "chunked"))
            return "malformed answer: unsupported Transfer-Encoding";
        if (lengths > 0) return "malformed answer: both Transfer-Encoding and Content-Length";
    }
    // Two lengths are refused even when they agree.
    if (lengths > 1) return "malformed answer: more than one Content-Length";
    if (lengths == 1) {
        auto value = trim(length);
        // Nineteen digits always fit in 64 unsigned bits, so content_length cannot overflow on a
        // head that passed here. Signs are refused too, as stoull would accept "-1" and wrap it
        // round.
        if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string_view::npos)
            return "malformed answer: bad Content-Length";
    }
    return std::nullopt;
}

http::Headers UpstreamAnswerHead::take_forwarded() {
    const auto tokens = connection_tokens(headers);  // views into Connection fields, which stay behind
    auto fields = headers.take_fields();
    http::Headers out;
    out.reserve(fields.size());
    // Content-Length is left out because the length goes to the response writer separately.
    for (auto& [name, value] : fields)
        if (!is_hop_by_hop(name, tokens) && !http::iequals(name, "Content-Length"))
            out.add(std::move(name), std::move(value));
    return out;
}

std::optional<std::uint64_t> UpstreamAnswerHead::content_length() const {
    auto cl = headers.get("Content-Length");
    if (!cl) return std::nullopt;
    try {
        return std::stoull(*cl);
    } catch (...) {
        return std::nullopt;
    }
}

std::string transfer_error_text(const UpstreamTransfer& transfer, CURLcode code) {
    // The buffer starts zeroed, so an empty text means libcurl wrote no details and the general
    // text for the code has to serve.
    return transfer.error_text[0] ? transfer.error_text : curl_easy_strerror(code);
}

}  // namespace orvel::proxy
