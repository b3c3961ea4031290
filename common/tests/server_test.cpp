#include "common/http/server.h"
#include "common/http/event_loop.h"
#include "common/testing/raw_client.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

using namespace orvel::http;
using orvel::testing::raw_request;
using orvel::testing::RawClient;

namespace {

// Echoes method, path and body; "/slow" streams three pieces with pauses; "/fixed-short" promises more
// bytes than it writes.
void echo_handler(Request& req, ResponseWriter& out) {
    if (req.path == "/slow") {
        // Passing no length leaves the server to mark the end of the body itself: by chunks for
        // HTTP/1.1, by closing for HTTP/1.0.
        out.send_head(200, {}, std::nullopt);
        for (int i = 0; i < 3; ++i) {
            out.write("piece" + std::to_string(i) + ";");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        out.finish();
        return;
    }
    if (req.path == "/throw") throw std::runtime_error("handler broke");
    // The body is read up to 1 MiB (1 << 20 bytes); a failed read shows up as "<bad body>" in the
    // answer instead of as an error status.
    auto body = read_all(*req.body, 1 << 20);
    // The space after the path is written even when the body is empty, which is why the tests
    // expect "GET /a b " with a trailing space.
    respond(out, 200, "text/plain", req.method + " " + req.path + " " + (body ? *body : "<bad body>"));
}

struct ServerFixture : ::testing::Test {
    void SetUp() override {
        ServerOptions o;
        // Short enough for the stalled-client test to see its connection dropped well inside its 3
        // s wait.
        o.idle_timeout_ms = 500;
        server = std::make_unique<Server>(o, echo_handler);
        ASSERT_TRUE(server->start().ok());
    }
    std::unique_ptr<Server> server;
};

// Three rounds in which every client of `dripping` sends `byte` (those displaced already fail to), then
// a new client asks for a page and must be answered at once.
void expect_new_clients_answered_while_others_drip(Server& s, std::vector<std::unique_ptr<RawClient>>& dripping,
                                                   const std::string& byte) {
    for (int round = 0; round < 3; ++round) {
        for (auto& client : dripping) try {
                client->send(byte);
            } catch (const std::exception&) {  // displaced already
            }
        RawClient page(s.port());
        page.send("GET /page HTTP/1.1\r\nHost: x\r\n\r\n");
        auto r = page.read_response(2000);
        ASSERT_TRUE(r) << "round " << round;
        EXPECT_EQ(r->body, "GET /page ");
    }
}

}  // namespace

TEST_F(ServerFixture, KeepAliveServesSeveralRequestsOnOneConnection) {
    RawClient c(server->port());
    // Both requests leave in one send, so the server must keep the bytes that follow the first
    // head and parse them as the second request.
    c.send("GET /a%20b HTTP/1.1\r\nHost: x\r\n\r\nPOST /p HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
    auto first = c.read_response();
    auto second = c.read_response();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, "GET /a b ");
    EXPECT_EQ(second->body, "POST /p hello");
}

TEST_F(ServerFixture, ChunkedRequestBodyIsDecoded) {
    auto r =
        raw_request(server->port(),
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
        // Only the half-head case ends this way. Closing just the sending side tells the server
        // that no more is coming, while the client can still read the 400.
        if (bad.ends_with("Host: x\r\n")) c.shutdown_write();
        auto r = c.read_response(3000);
        ASSERT_TRUE(r) << bad.substr(0, 40);
        EXPECT_EQ(r->status, status) << bad.substr(0, 40);
    }
    // A fresh connection after all the bad ones shows that none of them harmed the server as a
    // whole.
    auto ok = raw_request(server->port(), "GET /fine HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
}

TEST_F(ServerFixture, TransferCodingsFrameRequestBodiesOrTheRequestIsRefused) {
    const std::string next = "GET /next HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case {
        const char* name;
        std::string request;
        int status;
        std::string body;
        bool closes;  // the connection ends after the answer; otherwise `next` on it is answered
    } cases[] = {
        {"chunked", "POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200,
         "POST /p abc", false},
        {"Chunked in capitals after another coding",
         "POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, CHUNKED\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 200,
         "POST /p abc", false},
        {"an unknown coding beside a length",
         "POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: xchunked\r\nContent-Length: 3\r\n\r\nabc" + next, 400, "",
         true},
        {"chunked not last",
         "POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n3\r\nabc\r\n0\r\n\r\n" + next, 400, "",
         true},
        {"HTTP/1.0 with chunked",
         "POST /p HTTP/1.0\r\nTransfer-Encoding: chunked\r\nConnection: keep-alive\r\n\r\n3\r\nabc\r\n0\r\n\r\n" + next,
         200, "POST /p abc", true},
        {"HTTP/1.0 with a length", "POST /p HTTP/1.0\r\nContent-Length: 3\r\nConnection: keep-alive\r\n\r\nabc", 200,
         "POST /p abc", false},
    };
    for (const auto& c : cases) {
        RawClient client(server->port());
        client.send(c.request);
        auto r = client.read_response(3000);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->status, c.status) << c.name;
        if (c.status == 200) {
            EXPECT_EQ(r->body, c.body) << c.name;
        }
        if (c.closes) {
            EXPECT_FALSE(client.read_response(1000)) << c.name << ": the request sent after it was served";
            EXPECT_TRUE(client.closed_within(1000)) << c.name << ": the connection stayed open";
            continue;
        }
        client.send(next);
        auto after = client.read_response(3000);
        ASSERT_TRUE(after) << c.name;
        EXPECT_EQ(after->body, "GET /next ") << c.name;
    }
}

TEST(ServerBodies, ABodyOneByteOverTheReadersLimitIsRefusedHoweverItIsFramed) {
    constexpr std::size_t limit = 16;
    Server s({.port = 0}, [](Request& req, ResponseWriter& out) {
        auto body = read_all(*req.body, limit);
        respond(out, 200, "text/plain", body ? "read " + std::to_string(body->size()) : std::string("refused"));
    });
    ASSERT_TRUE(s.start().ok());
    auto chunked = [](std::size_t first, std::size_t second) {
        auto chunk = [](std::size_t n) {
            std::ostringstream size;
            size << std::hex << n;
            return size.str() + "\r\n" + std::string(n, 'b') + "\r\n";
        };
        return "Transfer-Encoding: chunked\r\n\r\n" + chunk(first) + chunk(second) + "0\r\n\r\n";
    };
    auto announced = [](std::size_t n) {
        return "Content-Length: " + std::to_string(n) + "\r\n\r\n" + std::string(n, 'b');
    };
    const std::pair<std::string, std::string> cases[] = {
        {announced(limit), "read 16"},       {announced(limit + 1), "refused"},  {chunked(10, limit - 10), "read 16"},
        {chunked(10, limit - 9), "refused"}, {chunked(limit + 1, 0), "refused"},
    };
    for (const auto& [framing, expected] : cases) {
        auto r = raw_request(s.port(), "POST /b HTTP/1.1\r\nHost: x\r\n" + framing);
        ASSERT_TRUE(r) << framing.substr(0, 40);
        EXPECT_EQ(r->body, expected) << framing.substr(0, 40);
    }
}

TEST(ServerBodies, BodiesReachTheHandlerWholeAndTheConnectionCarriesOn) {
    // The loop holds bodies up to 16 bytes; a longer one streams to the handler from there. Each request
    // is followed on the same connection by another.
    Server s({.port = 0, .max_buffered_body_bytes = 16}, echo_handler);
    ASSERT_TRUE(s.start().ok());
    auto chunk = [](const std::string& text) {
        std::ostringstream size;
        size << std::hex << text.size();
        return size.str() + "\r\n" + text + "\r\n";
    };
    const std::string long_text(40, 'L');
    struct Case {
        const char* name;
        std::vector<std::string> pieces;  // sent one after another, with a pause between
        std::string body;
    };
    const Case cases[] = {
        {"sized, in one piece", {"Content-Length: 5\r\n\r\nhello"}, "hello"},
        {"sized, in pieces", {"Content-Length: 5\r\n\r\nhe", "l", "lo"}, "hello"},
        {"sized, longer than the loop holds", {"Content-Length: 40\r\n\r\n" + long_text}, long_text},
        {"sized, announced longer, in pieces",
         {"Content-Length: 40\r\n\r\n" + long_text.substr(0, 10), long_text.substr(10)},
         long_text},
        {"chunked, in pieces",
         {"Transfer-Encoding: chunked\r\n\r\n" + chunk("ab"), chunk("cde"), "0\r\n\r\n"},
         "abcde"},
        {"chunked, longer than the loop holds",
         {"Transfer-Encoding: chunked\r\n\r\n" + chunk(long_text.substr(0, 30)), chunk(long_text.substr(30)),
          "0\r\n\r\n"},
         long_text},
    };
    for (const auto& c : cases) {
        RawClient client(s.port());
        client.send("POST /b HTTP/1.1\r\nHost: x\r\n");
        for (const auto& piece : c.pieces) {
            client.send(piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        client.send("GET /next HTTP/1.1\r\nHost: x\r\n\r\n");
        auto first = client.read_response(3000);
        auto second = client.read_response(3000);
        ASSERT_TRUE(first && second) << c.name;
        EXPECT_EQ(first->body, "POST /b " + c.body) << c.name;
        EXPECT_EQ(second->body, "GET /next ") << c.name;
    }
}

TEST(ServerBodies, SlowBodiesHoldNoHandlerAndGiveWayToNewClients) {
    // More clients than there are slots announce a long body and send it a byte at a time: none of them
    // reaches a handler, and a new client is answered at once in place of the one that has dawdled longest.
    std::atomic<int> uploads_begun{0};
    Server s({.port = 0,
              .idle_timeout_ms = 60000,
              .max_connections = 8,
              .loop_threads = 1,
              .body_timeout_ms = 60000,
              .min_body_bytes_per_second = 0},
             [&](Request& req, ResponseWriter& out) {
                 if (req.path == "/upload") ++uploads_begun;
                 echo_handler(req, out);
             });
    ASSERT_TRUE(s.start().ok());
    std::vector<std::unique_ptr<RawClient>> uploads;
    for (int i = 0; i < 12; ++i) {
        uploads.push_back(std::make_unique<RawClient>(s.port()));
        uploads.back()->send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nb");
    }
    expect_new_clients_answered_while_others_drip(s, uploads, "b");
    EXPECT_EQ(uploads_begun, 0);
    EXPECT_TRUE(uploads.front()->closed_within(1000)) << "the oldest upload gave way";
}

TEST(ServerBodies, ABodyTooSlowOrPastItsDeadlineIsRefused) {
    struct Case {
        const char* name;
        ServerOptions options;
        int bytes_per_piece;
    };
    const Case cases[] = {
        // 10 bytes a second against a minimum of 1000, after a grace of 200 ms.
        {"below the minimum rate",
         {.port = 0,
          .idle_timeout_ms = 60000,
          .body_timeout_ms = 60000,
          .min_body_bytes_per_second = 1000,
          .body_rate_grace_ms = 200},
         1},
        // 1000 bytes a second with no minimum, against a deadline of 500 ms for 100000 bytes.
        {"past the deadline",
         {.port = 0, .idle_timeout_ms = 60000, .body_timeout_ms = 500, .min_body_bytes_per_second = 0},
         100},
    };
    for (const auto& c : cases) {
        Server s(c.options, echo_handler);
        ASSERT_TRUE(s.start().ok());
        RawClient upload(s.port());
        upload.send("POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n");
        std::optional<orvel::testing::RawResponse> answer;
        for (int i = 0; i < 30 && !answer; ++i) {
            try {
                upload.send(std::string(static_cast<std::size_t>(c.bytes_per_piece), 'b'));
            } catch (const std::exception&) {
                break;
            }
            answer = upload.read_response(100);
        }
        ASSERT_TRUE(answer) << c.name << ": still receiving after 3 s";
        EXPECT_EQ(answer->status, 408) << c.name;
        EXPECT_TRUE(upload.closed_within(1000)) << c.name;
    }
}

TEST_F(ServerFixture, StalledClientIsDroppedWithoutBlockingOthers) {
    RawClient stalled(server->port());
    stalled.send("GET / HTTP/1.1\r\nHost: x\r\n");  // never finishes its head
    // Sent while the other client is still holding its unfinished head, so an answer shows that
    // one waiting connection does not hold up another.
    auto ok = raw_request(server->port(), "GET /other HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->body, "GET /other ");
    EXPECT_TRUE(stalled.closed_within(3000));
}

TEST_F(ServerFixture, UnknownLengthAnswerIsChunkedAndArrivesPieceByPiece) {
    RawClient c(server->port());
    c.send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
    // The handler writes its pieces at least 100 ms apart, so "piece2;" comes no sooner than 200
    // ms after "piece0;". Finding it in this early read would mean the answer had been collected
    // before sending.
    std::string early = c.read_available(80);
    EXPECT_NE(early.find("Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_NE(early.find("piece0;"), std::string::npos);
    EXPECT_EQ(early.find("piece2;"), std::string::npos);
}

// HTTP/1.0 has no chunked coding, so the body must arrive bare, and the closing connection marks
// its end.
TEST_F(ServerFixture, Http10ClientGetsBodyEndedByClose) {
    auto r = raw_request(server->port(), "GET /slow HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->headers.has("Transfer-Encoding"));
    EXPECT_EQ(r->body, "piece0;piece1;piece2;");
}

// The handler throws before sending a head, so the server can still choose the status, and the
// exception's text becomes the body.
TEST_F(ServerFixture, ThrowingHandlerAnswers500) {
    auto r = raw_request(server->port(), "GET /throw HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(r->body, "handler broke");
}

TEST(ServerSlots, ClientsHoldingEverySlotNeverLockANewClientOut) {
    // Every slot is taken by a client that sends half a head and then a byte now and then, or by one that
    // connected and said nothing; a new client is still answered at once, in place of the oldest of them.
    Server s({.port = 0, .idle_timeout_ms = 60000, .max_connections = 8, .loop_threads = 1}, echo_handler);
    ASSERT_TRUE(s.start().ok());
    std::vector<std::unique_ptr<RawClient>> holders;
    for (int i = 0; i < 12; ++i) {
        holders.push_back(std::make_unique<RawClient>(s.port()));
        if (i % 2 == 0) holders.back()->send("GET / HTTP/1.1\r\nHost: x\r\nX-Drip: ");
    }
    expect_new_clients_answered_while_others_drip(s, holders, "a");
    EXPECT_TRUE(holders.front()->closed_within(1000)) << "the oldest waiting client gave way";
}

TEST(ServerSlots, WholeRequestsQueuedBehindBusySlotsAreAnsweredNotDisplaced) {
    // Every slot is busy with a handler that waits; meanwhile more clients connect and send whole
    // requests, which queue. When the handlers go on, the queued connections are taken all at once: one
    // whose request has come must be served, never taken for a client waiting for its head and displaced.
    std::promise<void> go;
    std::shared_future<void> released = go.get_future().share();
    std::atomic<int> holding{0};
    Server s({.port = 0, .idle_timeout_ms = 60000, .max_connections = 4, .loop_threads = 1},
             [&](Request& req, ResponseWriter& out) {
                 if (req.path == "/hold") {
                     ++holding;
                     released.wait();
                 }
                 respond(out, 200, "text/plain", req.path);
             });
    ASSERT_TRUE(s.start().ok());
    std::vector<std::unique_ptr<RawClient>> holders, queued;
    for (int i = 0; i < 4; ++i) {
        holders.push_back(std::make_unique<RawClient>(s.port()));
        holders.back()->send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    for (int i = 0; i < 500 && holding < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(holding, 4);
    for (int i = 0; i < 12; ++i) {
        queued.push_back(std::make_unique<RawClient>(s.port()));
        queued.back()->send("GET /queued/" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    }
    go.set_value();
    for (int i = 0; i < 12; ++i) {
        auto r = queued[i]->read_response(5000);
        ASSERT_TRUE(r) << "queued request " << i << " was dropped unanswered";
        EXPECT_EQ(r->body, "/queued/" + std::to_string(i));
    }
}

// A byte arrives about every 100 ms, so the 60 s idle limit is not reached; what ends the request
// is the 400 ms allowed for the whole head. The loop gives up after 20 rounds of 100 ms, or about
// 2 s.
TEST(ServerSlots, AHeadTricklingInIsCutOffAtItsDeadline) {
    Server s({.port = 0, .idle_timeout_ms = 60000, .head_timeout_ms = 400}, echo_handler);
    ASSERT_TRUE(s.start().ok());
    RawClient dripping(s.port());
    dripping.send("GET / HTTP/1.1\r\n");
    std::optional<orvel::testing::RawResponse> answer;
    for (int i = 0; i < 20 && !answer; ++i) {
        try {
            dripping.send("X");  // never silent for long
        } catch (const std::exception&) {
            // A failed send means the connection is gone; `answer` is then still empty and the
            // assertion below reports it.
            break;
        }
        answer = dripping.read_response(100);
    }
    ASSERT_TRUE(answer) << "still reading the head after 2 s";
    EXPECT_EQ(answer->status, 408);
    EXPECT_TRUE(dripping.closed_within(1000));
}

// Port 0 lets the system pick a free port, which the second server then asks for while it is still
// taken. With five attempts it moves on to another port; with one attempt the bind error comes
// back to the caller.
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
    // Runs on another thread so that the wait can be timed: stop() has to end within 5 s although
    // the open connection may stay idle for 60 s.
    auto stopped = std::async(std::launch::async, [&] { s.stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(idle.closed_within(1000));
}

namespace {
// A worker that hands its connection back posts to the loop: the task is queued under the loop's lock, and
// the loop is woken just after. The loop may run the task, close the last connection and let stop() go on
// in that instant. Threads that set this flag pause after every unlock, which holds that instant open long
// enough for a loop destroyed too early to be seen (as a use after free under the sanitizers).
thread_local bool pause_after_unlocks = false;
}  // namespace

extern "C" int pthread_mutex_unlock(pthread_mutex_t* mutex) {
    using Unlock = int (*)(pthread_mutex_t*);
    static const auto system_unlock = reinterpret_cast<Unlock>(dlsym(RTLD_NEXT, "pthread_mutex_unlock"));
    int result = system_unlock(mutex);
    if (pause_after_unlocks) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return result;
}

TEST(Server, StopWhileWorkersHandBackTheirConnectionsIsClean) {
    // Every handler waits for a request body that never comes (longer than the loop holds, so it streams
    // to the handler); stop() makes them all return at once, so their connections go back to the loops
    // together while the loops are being taken down. Under the sanitizers a worker still waking a loop that
    // is already gone shows as a use after free.
    for (int round = 0; round < 4; ++round) {
        std::atomic<int> waiting{0};
        Server s({.port = 0, .loop_threads = 2, .max_buffered_body_bytes = 4}, [&](Request& req, ResponseWriter& out) {
            ++waiting;
            auto body = read_all(*req.body, 1024);
            pause_after_unlocks = true;
            respond(out, 200, "text/plain", body ? *body : "");
        });
        ASSERT_TRUE(s.start().ok());
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 40; ++i) {
            clients.push_back(std::make_unique<RawClient>(s.port()));
            clients.back()->send("POST /wait HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nab");
        }
        for (int i = 0; i < 500 && waiting < 40; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(waiting, 40);
        s.stop();
        for (auto& c : clients) EXPECT_TRUE(c->closed_within(1000));
    }
}

namespace {

// Answers "/later/..." from the event loop after a short timer, in two unsized pieces, as the
// catalogue proxy does while it waits for its upstream.
class LaterService : public AsyncService {
public:
    explicit LaterService(EventLoop& loop) : loop_(loop) {}
    bool claims(const Request& request) override { return request.path.starts_with("/later/"); }
    void serve(Request request, std::shared_ptr<AsyncResponse> out) override {
        // serve() returns before the timer fires, so the callback owns what it needs: a shared
        // pointer that keeps the response alive and its own copy of the path.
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

namespace {

// Waits on "another server" for "/hang" and never answers; answers "/now" at once. Both count as
// forwarded. Counts the hanging answers it hears were abandoned by their clients.
class HangingService : public AsyncService {
public:
    bool claims(const Request&) override { return true; }
    bool forwards(const Request&) override { return true; }
    void serve(Request request, std::shared_ptr<AsyncResponse> out) override {
        if (request.path == "/now") {
            out->send_head(200, {}, std::nullopt);
            out->write("now");
            out->finish();
            return;
        }
        ++waiting;
        out->on_wake([this, weak = std::weak_ptr<AsyncResponse>(out)] {
            if (auto o = weak.lock(); o && o->client_gone()) ++abandoned;
        });
        hanging.push_back(std::move(out));
    }
    std::atomic<int> waiting{0};
    std::atomic<int> abandoned{0};
    std::vector<std::shared_ptr<AsyncResponse>> hanging;  // loop thread only
};

bool eventually(const std::function<bool()>& holds) {
    for (int i = 0; i < 300; ++i) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return holds();
}

}  // namespace

TEST(ServerWithLoopService, AClientThatHangsUpGivesItsForwardedSlotBackAtOnce) {
    HangingService* service = nullptr;
    Server s({.port = 0, .idle_timeout_ms = 60000, .loop_threads = 1, .max_forwarded = 2}, echo_handler,
             [&service](EventLoop&) {
                 auto made = std::make_unique<HangingService>();
                 service = made.get();
                 return made;
             });
    ASSERT_TRUE(s.start().ok());
    {
        // While both slots wait, one more is refused, and told when to ask again.
        RawClient first(s.port()), second(s.port());
        first.send("GET /hang HTTP/1.1\r\nHost: x\r\n\r\n");
        second.send("GET /hang HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(eventually([&] { return service->waiting == 2; }));
        auto refused = raw_request(s.port(), "GET /now HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 503);
        EXPECT_EQ(refused->headers.get("Retry-After"), "1");
    }
    for (int i = 3; i <= 8; ++i) {  // three times the forwarded slots
        // The slots of the clients before are free once the server has heard them hang up, which it must.
        ASSERT_TRUE(eventually([&] { return service->abandoned == i - 1; })) << service->abandoned;
        RawClient gone(s.port());
        gone.send("GET /hang HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(eventually([&] { return service->waiting == i; })) << "request " << i << " was refused";
    }  // each client hangs up as it goes
    EXPECT_TRUE(eventually([&] { return service->abandoned == 8; })) << service->abandoned;
    auto r = raw_request(s.port(), "GET /now HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "now");
}

TEST(ServerWithLoopService, LoopAndWorkerAnswersShareOneKeepAliveConnection) {
    Server s({.port = 0, .idle_timeout_ms = 5000, .loop_threads = 1}, echo_handler,
             [](EventLoop& loop) { return std::make_unique<LaterService>(loop); });
    ASSERT_TRUE(s.start().ok());
    RawClient c(s.port());
    c.send(
        "GET /later/a HTTP/1.1\r\nHost: x\r\n\r\n"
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
                                              void serve(Request, std::shared_ptr<AsyncResponse> out) override {
                                                  held.push_back(out);
                                              }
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
