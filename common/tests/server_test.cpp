#include "common/http/event_loop.h"
#include "common/http/server.h"
#include "common/testing/raw_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace orvel::http;
using orvel::testing::RawClient;
using orvel::testing::raw_request;

namespace {

// Echoes method, path and body; "/slow" streams three pieces with pauses; "/fixed-short" promises more
// bytes than it writes.
void echo_handler(Request& req, ResponseWriter& out) {
    if (req.path == "/slow") {
        out.send_head(200, {}, std::nullopt);
        for (int i = 0; i < 3; ++i) {
            out.write("piece" + std::to_string(i) + ";");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        out.finish();
        return;
    }
    if (req.path == "/throw") throw std::runtime_error("handler broke");
    auto body = read_all(*req.body, 1 << 20);
    respond(out, 200, "text/plain", req.method + " " + req.path + " " + (body ? *body : "<bad body>"));
}

struct ServerFixture : ::testing::Test {
    void SetUp() override {
        ServerOptions o;
        o.idle_timeout_ms = 500;
        server = std::make_unique<Server>(o, echo_handler);
        ASSERT_TRUE(server->start().ok());
    }
    std::unique_ptr<Server> server;
};

}  // namespace

TEST_F(ServerFixture, KeepAliveServesSeveralRequestsOnOneConnection) {
    RawClient c(server->port());
    c.send("GET /a%20b HTTP/1.1\r\nHost: x\r\n\r\nPOST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
    auto first = c.read_response();
    auto second = c.read_response();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, "GET /a b ");
    EXPECT_EQ(second->body, "POST /p hello");
}

TEST_F(ServerFixture, ChunkedRequestBodyIsDecoded) {
    auto r = raw_request(server->port(),
                         "PUT /c HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "PUT /c abcde");
}

TEST_F(ServerFixture, MalformedRequestsGet400AndOthersStillWork) {
    // The oversized head never ends: it is refused once it passes the limit, not when it completes.
    const std::string oversized = "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70 * 1024, 'a');
    const std::pair<std::string, int> cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nBad Header Line\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nHost: x\r\n", 400},  // half a head, then the client leaves
        {oversized, 431},
    };
    for (const auto& [bad, status] : cases) {
        RawClient c(server->port());
        c.send(bad);
        if (bad.ends_with("Host: x\r\n")) c.shutdown_write();
        auto r = c.read_response(3000);
        ASSERT_TRUE(r) << bad.substr(0, 40);
        EXPECT_EQ(r->status, status) << bad.substr(0, 40);
    }
    auto ok = raw_request(server->port(), "GET /fine HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
}

TEST_F(ServerFixture, StalledClientIsDroppedWithoutBlockingOthers) {
    RawClient stalled(server->port());
    stalled.send("GET / HTTP/1.1\r\nHost: x\r\n");  // never finishes its head
    auto ok = raw_request(server->port(), "GET /other HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->body, "GET /other ");
    EXPECT_TRUE(stalled.closed_within(3000));
}

TEST_F(ServerFixture, UnknownLengthAnswerIsChunkedAndArrivesPieceByPiece) {
    RawClient c(server->port());
    c.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string early = c.read_available(80);
    EXPECT_NE(early.find("Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_NE(early.find("piece0;"), std::string::npos);
    EXPECT_EQ(early.find("piece2;"), std::string::npos);
}

TEST_F(ServerFixture, Http10ClientGetsBodyEndedByClose) {
    auto r = raw_request(server->port(), "GET /slow HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->headers.has("Transfer-Encoding"));
    EXPECT_EQ(r->body, "piece0;piece1;piece2;");
}

TEST_F(ServerFixture, ThrowingHandlerAnswers500) {
    auto r = raw_request(server->port(), "GET /throw HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(r->body, "handler broke");
}

TEST(Server, TakenPortFallsBackToNextOne) {
    Server first({.port = 0}, echo_handler);
    ASSERT_TRUE(first.start().ok());
    ServerOptions o;
    o.port = first.port();
    o.port_attempts = 5;
    Server second(o, echo_handler);
    ASSERT_TRUE(second.start().ok());
    EXPECT_NE(second.port(), first.port());
    o.port_attempts = 1;
    Server third(o, echo_handler);
    auto r = third.start();
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("failed to bind"), std::string::npos);
}

TEST(Server, StopEndsOpenConnections) {
    Server s({.port = 0, .idle_timeout_ms = 60000}, echo_handler);
    ASSERT_TRUE(s.start().ok());
    RawClient idle(s.port());
    idle.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(idle.read_response());
    auto stopped = std::async(std::launch::async, [&] { s.stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(idle.closed_within(1000));
}

namespace {

// Answers "/later/..." from the event loop after a short timer, in two unsized pieces, as the
// catalogue proxy does while it waits for its upstream.
class LaterService : public AsyncService {
public:
    explicit LaterService(EventLoop& loop) : loop_(loop) {}
    bool claims(const Request& request) override { return request.path.starts_with("/later/"); }
    void serve(Request request, std::shared_ptr<AsyncResponse> out) override {
        loop_.start_timer(std::chrono::milliseconds(20), [out, path = request.path] {
            out->send_head(200, {}, std::nullopt);
            out->write("async ");
            out->write(path);
            out->finish();
        });
    }

private:
    EventLoop& loop_;
};

}  // namespace

TEST(ServerWithLoopService, LoopAndWorkerAnswersShareOneKeepAliveConnection) {
    Server s({.port = 0, .idle_timeout_ms = 5000, .loop_threads = 1}, echo_handler,
             [](EventLoop& loop) { return std::make_unique<LaterService>(loop); });
    ASSERT_TRUE(s.start().ok());
    RawClient c(s.port());
    c.send("GET /later/a HTTP/1.1\r\nHost: x\r\n\r\n"
           "POST /later/b HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nxyz"  // a body: never the loop's
           "GET /later/c HTTP/1.1\r\nHost: x\r\n\r\n"
           "HEAD /later/d HTTP/1.1\r\nHost: x\r\n\r\n"
           "GET /plain HTTP/1.1\r\nHost: x\r\n\r\n");
    auto a = c.read_response();
    auto b = c.read_response();
    auto c3 = c.read_response();
    auto d = c.read_response(10000, true);
    auto e = c.read_response();
    ASSERT_TRUE(a && b && c3 && d && e);
    EXPECT_EQ(a->body, "async /later/a");
    EXPECT_EQ(b->body, "POST /later/b xyz");
    EXPECT_EQ(c3->body, "async /later/c");
    EXPECT_EQ(d->status, 200);
    EXPECT_EQ(e->body, "GET /plain ");
    // The HEAD answer carried no body: the next answer parsed cleanly right after it.
}

TEST(ServerWithLoopService, StopEndsConnectionsWaitingOnTheLoop) {
    auto s = std::make_unique<Server>(ServerOptions{.port = 0, .loop_threads = 2}, echo_handler,
                                      [](EventLoop&) -> std::unique_ptr<AsyncService> {
                                          // Claims everything and never answers.
                                          struct Silent : AsyncService {
                                              bool claims(const Request&) override { return true; }
                                              void serve(Request, std::shared_ptr<AsyncResponse> out) override { held.push_back(out); }
                                              std::vector<std::shared_ptr<AsyncResponse>> held;
                                          };
                                          return std::make_unique<Silent>();
                                      });
    ASSERT_TRUE(s->start().ok());
    RawClient c(s->port());
    c.send("GET /x HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(c.read_available(100), "");
    s->stop();
    EXPECT_TRUE(c.closed_within(2000));
}
