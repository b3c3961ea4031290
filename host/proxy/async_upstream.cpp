#include "host/proxy/async_upstream.h"

#include "host/proxy/upstream_request.h"

#include <iostream>
#include <sys/epoll.h>

namespace orvel::proxy {

struct AsyncCatalogueProxy::Transfer {
    std::uint64_t id;
    CURL* curl;
    std::shared_ptr<http::AsyncResponse> out;
    UpstreamTransfer request;
    UpstreamAnswerHead answer;
    bool paused = false;

    void send_head_once() {
        if (!out->head_sent()) out->send_head(answer.status, answer.forwarded(), answer.content_length());
    }
};

AsyncCatalogueProxy::AsyncCatalogueProxy(http::EventLoop& loop, CatalogueAddress address,
                                         std::function<bool(const http::Request&)> claims)
    : loop_(loop), address_(std::move(address)), claims_(std::move(claims)) {
    init_curl_once();
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &AsyncCatalogueProxy::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &AsyncCatalogueProxy::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 256L);  // one per page connection at most, kept open
}

AsyncCatalogueProxy::~AsyncCatalogueProxy() {
    for (auto& [id, transfer] : transfers_) {
        curl_multi_remove_handle(multi_, transfer->curl);
        curl_easy_cleanup(transfer->curl);
    }
    transfers_.clear();
    for (CURL* curl : idle_handles_) curl_easy_cleanup(curl);
    curl_multi_cleanup(multi_);  // closes the pooled connections, unwatching their sockets
    if (timer_) loop_.cancel_timer(*timer_);
}

void AsyncCatalogueProxy::serve(http::Request request, std::shared_ptr<http::AsyncResponse> out) {
    CURL* curl = nullptr;
    if (!idle_handles_.empty()) {
        curl = idle_handles_.back();
        idle_handles_.pop_back();
    } else {
        curl = curl_easy_init();
        configure_handle(curl);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &AsyncCatalogueProxy::on_header);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AsyncCatalogueProxy::on_body);
    }
    auto transfer = std::make_unique<Transfer>();
    Transfer& t = *transfer;
    t.id = next_id_++;
    t.curl = curl;
    t.out = std::move(out);
    prepare_transfer(curl, request, address_, t.request);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_PRIVATE, &t);
    t.out->on_wake([this, id = t.id] { wake(id); });
    transfers_.emplace(t.id, std::move(transfer));
    if (CURLMcode rc = curl_multi_add_handle(multi_, curl); rc != CURLM_OK) {
        std::cerr << "http: proxy error: " << curl_multi_strerror(rc) << std::endl;
        auto answer = transfers_.at(t.id)->out;
        end_transfer(t.id);
        answer->send_head(502, {}, 0);
        answer->finish();
    }
}

size_t AsyncCatalogueProxy::on_header(char* data, size_t size, size_t count, void* transfer) {
    static_cast<Transfer*>(transfer)->answer.add_line(std::string_view(data, size * count));
    return size * count;
}

size_t AsyncCatalogueProxy::on_body(char* data, size_t size, size_t count, void* transfer) {
    auto& t = *static_cast<Transfer*>(transfer);
    t.send_head_once();
    if (t.out->client_gone()) return 0;  // ends the transfer
    if (t.out->congested()) {
        // The page has not taken what it was sent: hold this piece until the response wakes us.
        t.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (!t.out->write(std::string_view(data, size * count))) return 0;
    return size * count;
}

int AsyncCatalogueProxy::on_socket(CURL*, curl_socket_t socket, int what, void* self, void* socket_data) {
    auto& proxy = *static_cast<AsyncCatalogueProxy*>(self);
    if (what == CURL_POLL_REMOVE) {
        proxy.loop_.unwatch(socket);
        curl_multi_assign(proxy.multi_, socket, nullptr);
        return 0;
    }
    std::uint32_t events = ((what & CURL_POLL_IN) ? EPOLLIN : 0u) | ((what & CURL_POLL_OUT) ? EPOLLOUT : 0u);
    if (socket_data) {
        proxy.loop_.change(socket, events);
        return 0;
    }
    bool watched = proxy.loop_.watch(socket, events, [&proxy, socket](std::uint32_t ready) {
        int flags = 0;
        if (ready & (EPOLLIN | EPOLLHUP)) flags |= CURL_CSELECT_IN;
        if (ready & EPOLLOUT) flags |= CURL_CSELECT_OUT;
        if (ready & EPOLLERR) flags |= CURL_CSELECT_ERR;
        proxy.socket_action(socket, flags);
    });
    if (!watched) return -1;
    curl_multi_assign(proxy.multi_, socket, &proxy);  // marks the socket as watched
    return 0;
}

int AsyncCatalogueProxy::on_timer(CURLM*, long timeout_ms, void* self) {
    // libcurl moves its deadline several times per transfer; a loop timer is only started when the
    // deadline comes earlier than the armed one, and a timer that fires early re-arms for the rest.
    auto& proxy = *static_cast<AsyncCatalogueProxy*>(self);
    if (timeout_ms < 0) {
        proxy.deadline_.reset();
        return 0;
    }
    proxy.deadline_ = http::EventLoop::Clock::now() + std::chrono::milliseconds(timeout_ms);
    if (!proxy.armed_for_ || *proxy.deadline_ < *proxy.armed_for_) proxy.arm_timer();
    return 0;
}

void AsyncCatalogueProxy::arm_timer() {
    if (timer_) loop_.cancel_timer(*timer_);
    timer_.reset();
    armed_for_.reset();
    if (!deadline_) return;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - http::EventLoop::Clock::now());
    armed_for_ = deadline_;
    // Runs from the loop, never from inside libcurl.
    timer_ = loop_.start_timer(std::max(wait, std::chrono::milliseconds(0)), [this] {
        timer_.reset();
        armed_for_.reset();
        if (!deadline_) return;
        if (*deadline_ > http::EventLoop::Clock::now()) {
            arm_timer();
            return;
        }
        deadline_.reset();
        socket_action(CURL_SOCKET_TIMEOUT, 0);
    });
}

void AsyncCatalogueProxy::socket_action(curl_socket_t socket, int flags) {
    int running = 0;
    curl_multi_socket_action(multi_, socket, flags, &running);
    collect_finished();
}

void AsyncCatalogueProxy::collect_finished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        CURLcode result = message->data.result;
        if (transfer) finish(*transfer, result);
    }
}

void AsyncCatalogueProxy::finish(Transfer& transfer, CURLcode result) {
    auto out = transfer.out;
    if (result == CURLE_OK && !out->client_gone()) transfer.send_head_once();  // an answer without a body
    std::string error = result == CURLE_OK ? "" : transfer_error_text(transfer.request, result);
    end_transfer(transfer.id);  // `transfer` is gone from here on
    if (out->client_gone()) return;
    if (result == CURLE_OK) {
        out->finish();
    } else if (!out->head_sent()) {
        std::cerr << "http: proxy error: " << error << std::endl;
        out->send_head(502, {}, 0);
        out->finish();
    } else {
        out->abort();  // the answer broke off: let the page see a cut answer, not a complete one
    }
}

void AsyncCatalogueProxy::wake(std::uint64_t id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    Transfer& t = *it->second;
    if (t.out->client_gone()) {
        end_transfer(id);  // nobody is left to answer
        return;
    }
    if (t.paused) {
        t.paused = false;
        curl_easy_pause(t.curl, CURLPAUSE_CONT);  // may hand the held piece over at once
        collect_finished();
    }
}

void AsyncCatalogueProxy::end_transfer(std::uint64_t id) {
    auto it = transfers_.find(id);
    if (it == transfers_.end()) return;
    CURL* curl = it->second->curl;
    curl_multi_remove_handle(multi_, curl);
    // The next transfer sets every per-request option again; the handle keeps its buffer.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    transfers_.erase(it);
    // Each kept handle holds its 512 KB receive buffer; a page keeps at most a few requests in flight.
    if (idle_handles_.size() < 16) idle_handles_.push_back(curl);
    else curl_easy_cleanup(curl);
}

}  // namespace orvel::proxy
