/*
 * Wraps both ways of answering a request so that each writes its line when it ends. A blocking
 * handler is logged after it returns, with the status its recording writer saw. An event-loop
 * service is wrapped on creation, and each response it is given is wrapped in turn; that wrapper
 * forwards the calls and writes the line on finish, abort or destruction, whichever comes first.
 */
#include "host/request_log.h"

#include "common/http/recording_writer.h"

#include <iostream>
#include <sstream>

namespace orvel::host {
namespace {

// Builds the whole line first and hands it to std::cerr in one insertion, so that requests ending
// at the same time on different threads do not mix their lines piece by piece.
void log_line(const std::string& method, const std::string& target, int status) {
    std::ostringstream line;
    line << method << " " << target << " " << status << "\n";
    std::cerr << line.str() << std::flush;
}

// Passes an event-loop answer through and logs it once it has ended (or been given up).
class LoggedResponse : public http::AsyncResponse {
public:
    LoggedResponse(std::shared_ptr<http::AsyncResponse> inner, std::string method, std::string target)
        : inner_(std::move(inner)), method_(std::move(method)), target_(std::move(target)) {}
    // Covers an answer dropped without finish or abort; the line then shows the status recorded so
    // far, or 0 if no head was sent.
    ~LoggedResponse() override { log(); }

    void send_head(int status, const http::Headers& headers, std::optional<std::uint64_t> length) override {
        // Has to look before forwarding, while the inner response can still tell a first head from
        // a later one; a later head does not change the logged status.
        if (!inner_->head_sent()) status_ = status;
        inner_->send_head(status, headers, length);
    }
    bool write(std::string_view data) override { return inner_->write(data); }
    void finish() override {
        inner_->finish();
        log();
    }
    void abort() override {
        inner_->abort();
        log();
    }
    bool head_sent() const override { return inner_->head_sent(); }
    bool congested() const override { return inner_->congested(); }
    void on_wake(std::function<void()> wake) override { inner_->on_wake(std::move(wake)); }
    bool client_gone() const override { return inner_->client_gone(); }
    bool can_splice() const override { return inner_->can_splice(); }
    Spliced splice_from(int socket, std::size_t size) override { return inner_->splice_from(socket, size); }

private:
    void log() {
        if (logged_) return;
        logged_ = true;
        log_line(method_, target_, status_);
    }

    std::shared_ptr<http::AsyncResponse> inner_;
    std::string method_;
    std::string target_;
    int status_ = 0;
    bool logged_ = false;
};

class LoggedService : public http::AsyncService {
public:
    explicit LoggedService(std::unique_ptr<http::AsyncService> inner) : inner_(std::move(inner)) {}
    bool claims(const http::Request& request) override { return inner_->claims(request); }
    bool forwards(const http::Request& request) override { return inner_->forwards(request); }
    void serve(http::Request request, std::shared_ptr<http::AsyncResponse> out) override {
        // Method and target are copied here, before the next statement moves the request away.
        auto logged = std::make_shared<LoggedResponse>(std::move(out), request.method, request.target);
        inner_->serve(std::move(request), std::move(logged));
    }

private:
    std::unique_ptr<http::AsyncService> inner_;
};

}  // namespace

http::Handler with_request_log(http::Handler inner) {
    return [inner = std::move(inner)](http::Request& req, http::ResponseWriter& out) {
        http::RecordingWriter recorded(out);
        inner(req, recorded);
        log_line(req.method, req.target, recorded.status());
    };
}

http::AsyncServiceFactory with_request_log(http::AsyncServiceFactory inner) {
    return [inner = std::move(inner)](http::EventLoop& loop) -> std::unique_ptr<http::AsyncService> {
        return std::make_unique<LoggedService>(inner(loop));
    };
}

}  // namespace orvel::host
