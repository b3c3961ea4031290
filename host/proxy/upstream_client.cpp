#include "host/proxy/upstream_client.h"

#include "host/proxy/upstream_request.h"

#include <chrono>

namespace orvel::proxy {

struct UpstreamClient::EasyHandle {
    CURL* curl = curl_easy_init();
    ~EasyHandle() {
        if (curl) curl_easy_cleanup(curl);
    }
};

namespace {

// One exchange: the client's request, the answer's head as it is parsed, and the client's writer.
struct Exchange {
    http::Request& request;
    http::ResponseWriter& out;
    UpstreamAnswerHead answer{};
    bool client_gone = false;
    std::string refused{};       // why the answer was not passed on
    bool head_complete = false;  // the final answer's head has ended
    std::chrono::steady_clock::time_point answer_due{};
    bool answer_started = false;  // some byte of the answer has come
    bool answer_overdue = false;  // none came in time

    bool send_head_once() {
        if (out.head_sent()) return true;
        auto length = answer.content_length();
        if (!out.send_head(answer.status, answer.take_forwarded(), length)) client_gone = true;
        return !client_gone;
    }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    ex.answer_started = true;
    ex.answer.add_line(line);
    bool head_ended = line == "\r\n" || line == "\n";
    bool interim = ex.answer.status >= 100 && ex.answer.status < 200 && ex.answer.status != 101;
    if ((head_ended && !interim) || ex.answer.head_bytes > kLargestAnswerHead) {
        if (auto why = ex.answer.refusal()) {
            ex.refused = std::move(*why);
            return 0;  // ends the transfer; the page gets 502
        }
        ex.head_complete = head_ended;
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

// Called by libcurl several times a second while it waits: a stopping server ends the transfer, and so
// does an answer that has not begun in time, since a catalogue that never answers would otherwise hold
// this thread, and the server's stop, for ever.
int stop_when_server_stops(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& ex = *static_cast<Exchange*>(user);
    if (!ex.answer_started && std::chrono::steady_clock::now() >= ex.answer_due) {
        ex.answer_overdue = true;
        return 1;
    }
    if (ex.request.client_left()) {
        ex.client_gone = true;  // nobody is left to answer: the catalogue connection goes now
        return 1;
    }
    return ex.request.server_stopping && ex.request.server_stopping->load() ? 1 : 0;
}

size_t on_request_body(char* buffer, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    auto n = ex.request.body->read(buffer, size * count);
    if (!n) return CURL_READFUNC_ABORT;
    return *n;
}

}  // namespace

UpstreamClient::UpstreamClient(CatalogueAddress address, std::chrono::milliseconds answer_timeout)
    : address_(std::move(address)), answer_timeout_(answer_timeout) {
    init_curl_once();
}

UpstreamClient::~UpstreamClient() = default;

std::unique_ptr<UpstreamClient::EasyHandle> UpstreamClient::take_handle() {
    {
        std::lock_guard lock(mu_);
        if (!idle_.empty()) {
            auto h = std::move(idle_.back());
            idle_.pop_back();
            curl_easy_reset(h->curl);  // keeps the handle's open connections
            configure_handle(h->curl);
            return h;
        }
    }
    auto h = std::make_unique<EasyHandle>();
    configure_handle(h->curl);
    return h;
}

void UpstreamClient::give_back(std::unique_ptr<EasyHandle> handle) {
    std::lock_guard lock(mu_);
    if (idle_.size() < 64) idle_.push_back(std::move(handle));
}

void UpstreamClient::forward(http::Request& request, http::ResponseWriter& out) {
    auto handle = take_handle();
    CURL* curl = handle->curl;
    Exchange ex{request, out};
    ex.answer_due = std::chrono::steady_clock::now() + answer_timeout_;
    UpstreamTransfer transfer;
    prepare_transfer(curl, request, address_, transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, stop_when_server_stops);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &ex);
    if (transfer.has_body) {
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_request_body);
        curl_easy_setopt(curl, CURLOPT_READDATA, &ex);
    }

    CURLcode rc = curl_easy_perform(curl);
    if (rc == CURLE_OK && !ex.head_complete && !out.head_sent()) {
        // libcurl takes a head cut off by the close as an answer; the event-loop path does not.
        log_proxy_error("the connection closed before an answer");
        http::respond(out, 502, "", "");
    } else if (rc == CURLE_OK) {
        if (ex.send_head_once()) out.finish();
    } else if (ex.client_gone) {
        out.abort();  // nobody to tell
    } else if (ex.answer_overdue) {
        log_proxy_error(answer_timeout_text(answer_timeout_));
        http::respond(out, 504, "", "");
    } else if (!out.head_sent()) {
        log_proxy_error(ex.refused.empty() ? transfer_error_text(transfer, rc) : ex.refused);
        http::respond(out, 502, "", "");
    } else {
        out.abort();  // the answer broke off: let the page see a cut answer, not a complete one
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    give_back(std::move(handle));
}

}  // namespace orvel::proxy
