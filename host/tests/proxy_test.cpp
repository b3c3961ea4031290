// The catalogue proxy against a local upstream: what is forwarded, how, and what comes back.
#include "host/proxy/catalogue_proxy.h"
#include "host/proxy/upstream_request.h"
#include "host/tests/scripted_upstream.h"
#include "host/tests/test_trees.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>

using namespace orvel;
using namespace orvel::testing;

namespace {

constexpr std::size_t kBigPiece = 64 * 1024;
// 256 pieces of 65,536 bytes are 16,777,216 bytes in all.
constexpr std::size_t kBigSize = 256 * kBigPiece;

// Every piece differs, so a lost, repeated or reordered piece shows.
std::string big_piece(std::size_t offset) {
    // The letter moves on by 7 from one piece to the next and by 1 every 4096 bytes within a
    // piece. Piece 0 starts with 'a' and turns to 'b' at byte 4096; piece 1 starts with 'h'. The
    // content depends only on the offset, so a test can rebuild any piece to compare it.
    std::string piece(kBigPiece, '\0');
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<char>('a' + ((offset / kBigPiece) * 7 + i / 4096) % 26);
    return piece;
}

// Plays the catalogue: the path picks one kind of answer, and a path not listed gets a small JSON
// object. Tests use that default when only the forwarding matters.
void catalogue(http::Request& req, http::ResponseWriter& out) {
    if (req.path == "/stream") {
        http::Headers h;
        h.add("Content-Type", "audio/mp4");
        h.add("Content-Range", "bytes 0-3/10");
        h.add("Set-Cookie", "a=1; Path=/");
        h.add("Set-Cookie", "b=2; Path=/");
        // Naming a field in Connection makes it hop-by-hop, so the host must remove X-Secret-Hop
        // although its name is otherwise unknown to it.
        h.add("Connection", "X-Secret-Hop");
        h.add("X-Secret-Hop", "drop me");
        out.send(206, h, "abcd");
        return;
    }
    if (req.path == "/api/slow") {  // no declared length: chunked, with pauses
        out.send_head(200, {}, std::nullopt);
        out.write("first;");
        // Longer than the whole 150 ms answer limit that one of the time limit tests sets, so that
        // test proves the limit ends with the start of the answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        out.write("second;");
        out.finish();
        return;
    }
    if (req.path == "/api/big") {  // 16 MB in pieces, more than the host holds for a slow page
        out.send_head(200, {}, kBigSize);
        // A failed write means that the reader has gone, and the rest of the body is given up.
        for (std::size_t sent = 0; sent < kBigSize; sent += kBigPiece)
            if (!out.write(big_piece(sent))) return;
        out.finish();
        return;
    }
    if (req.path == "/api/teapot") return http::respond(out, 418, "text/plain", "short and stout");
    if (req.path == "/api/cut") {  // promises more than it sends, then the connection breaks
        // Declares 100 bytes and sends 7, so the shortfall can be told from the length alone.
        out.send_head(200, {}, 100);
        out.write("partial");
        out.abort();
        return;
    }
    if (req.path == "/api/big-cut") {  // the same with a long body, which the host splices
        out.send_head(200, {}, kBigSize);
        // Sends 4 of the 256 declared pieces, 262,144 bytes, before breaking off.
        for (std::size_t sent = 0; sent < 4 * kBigPiece; sent += kBigPiece) out.write(big_piece(sent));
        out.abort();
        return;
    }
    http::respond_json(out, 200, "{\"ok\":true}");
}

// The order of the members matters: the host needs the upstream's port when it is built, and
// members are destroyed in reverse, so the host is gone before the upstream it talks to.
struct ProxyThroughHost : ::testing::Test {
    RecordingUpstream upstream{catalogue};
    std::unique_ptr<host::HostServer> host = start_host(upstream.port());
};

}  // namespace

// Three rules show in the table. "/api", "/stream" and "/playlists" match anything that begins
// with them, so "/apiary" goes out. "/prefetch", "/offline" and "/offline-songs" match only alone
// or followed by a slash. The three paths under "/artists" match exactly, so even a trailing slash
// keeps one in the host. Letter case counts throughout.
TEST(ProxyPrefix, DecidesOnTheDecodedPathBytewise) {
    struct Case {
        const char* path;
        bool forwarded;
    } cases[] = {
        {"/api", true},
        {"/api/search", true},
        {"/apiary", true},
        {"/stream", true},
        {"/streams", true},
        {"/playlists", true},
        {"/playlistsX", true},
        {"/ap", false},
        {"/Api/search", false},
        {"/API/search", false},
        {"/themes.json", false},
        {"/", false},
        {"/playlist", false},
        {"/prefetch", true},
        {"/prefetch/x", true},
        {"/prefetched", false},
        {"/Prefetch", false},
        {"/offline", true},
        {"/offline/download-stream", true},
        {"/offline-songs", true},
        {"/offline-songs/remove", true},
        {"/offlinex", false},
        {"/offline-songsx", false},
        {"/offline-", false},
        {"/Offline/download-stream", false},
        {"/artists/follow", true},
        {"/artists/unfollow", true},
        {"/artists/followed", true},
        {"/artists/follow/", false},
        {"/artists/followers", false},
        {"/artists", false},
        {"/Artists/follow", false},
    };
    for (const auto& c : cases) EXPECT_EQ(proxy::is_forwarded_path(c.path), c.forwarded) << c.path;
}

// A query without a semicolon or a broken escape passes byte for byte, so "%20" stays as it is.
// Otherwise the bad pairs are dropped and the rest is written anew, sorted by key. The sort keeps
// the order of values under one key: k=2 stays before k=1.
TEST(ProxyQuery, ReencodesOnlyQueriesWithSemicolonsOrBrokenEscapes) {
    struct Case {
        const char* raw;
        const char* sent;
    } cases[] = {
        {"q=a%20b&id=1", "q=a%20b&id=1"},   // untouched, raw form kept
        {"b=2;c=3&a=1", "a=1"},             // the pair holding ';' is dropped
        {"z=1&q=100%&a=x+y", "a=x+y&z=1"},  // malformed escape dropped, keys sorted, space as '+'
        {"k=2&k=1&%zz=3", "k=2&k=1"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(proxy::forwarded_query(c.raw), c.sent) << c.raw;
}

// The names are compared without regard to letter case: "x-custom" matches the "X-Custom" listed
// in Connection. Authorization and Cookie belong to the catalogue and must pass, while
// Proxy-Authorization is meant for one hop.
TEST(ProxyHeaders, HopByHopIncludesFieldsNamedByConnection) {
    http::Headers h;
    h.add("Connection", "keep-alive, X-Custom");
    for (const char* name :
         {"Connection", "keep-alive", "Proxy-Authorization", "TE", "Upgrade", "x-custom", "Transfer-Encoding"})
        EXPECT_TRUE(proxy::is_hop_by_hop(name, h)) << name;
    for (const char* name : {"Range", "Cookie", "Authorization", "Content-Type"})
        EXPECT_FALSE(proxy::is_hop_by_hop(name, h)) << name;
}

// Sends one request that mixes both kinds of fields and then looks at what the upstream recorded.
// The escaped slash in the query must arrive still escaped.
TEST_F(ProxyThroughHost, ForwardsMethodPathQueryBodyAndEndToEndFields) {
    auto r = host_request(host->port(), "POST", "/playlists/7/songs?username=ann&x=%2F",
                          "Content-Type: application/json\r\nCookie: orvel_session=s1\r\nAuthorization: Bearer t\r\n"
                          "Connection: keep-alive, X-Hop\r\nX-Hop: 1\r\nTE: trailers\r\nKeep-Alive: 5\r\n"
                          "X-Forwarded-For: 10.0.0.1\r\nUser-Agent: OrvelTest\r\n",
                          R"({"videoId":"v1"})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{\"ok\":true}");
    auto seen = upstream.requests();
    ASSERT_EQ(seen.size(), 1u);
    const auto& req = seen[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/playlists/7/songs?username=ann&x=%2F");
    EXPECT_EQ(req.body, R"({"videoId":"v1"})");
    // Host names the upstream, not the host the page spoke to.
    EXPECT_EQ(req.headers.get("Host"), "127.0.0.1:" + std::to_string(upstream.port()));
    // The page's address is appended to the list the request brought, so earlier entries are kept.
    EXPECT_EQ(req.headers.get("X-Forwarded-For"), "10.0.0.1, 192.0.2.1");
    EXPECT_EQ(req.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(req.headers.get("Cookie"), "orvel_session=s1");
    EXPECT_EQ(req.headers.get("Authorization"), "Bearer t");
    EXPECT_EQ(req.headers.get("User-Agent"), "OrvelTest");
    // TE is a hop-by-hop field, yet its value "trailers" is passed on; the Connection and
    // Keep-Alive fields of the page's own connection are not.
    EXPECT_EQ(req.headers.get("Te"), "trailers");
    EXPECT_FALSE(req.headers.has("X-Hop"));
    EXPECT_FALSE(req.headers.has("Keep-Alive"));
}

TEST_F(ProxyThroughHost, ChunkedBodiesAreForwardedWhateverTheCodingsLetterCase) {
    // The two chunks, 5 and 2 bytes long, join to one 7-byte JSON object. The upstream keeps its
    // requests across the rounds, so the last one recorded belongs to the current coding.
    for (const char* coding : {"chunked", "Chunked", "CHUNKED"}) {
        RawClient page(host->port());
        page.send("POST /playlists HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) +
                  "\r\nContent-Type: application/json\r\nTransfer-Encoding: " + coding +
                  "\r\n\r\n5\r\n{\"a\":\r\n2\r\n1}\r\n0\r\n\r\n");
        auto r = page.read_response();
        ASSERT_TRUE(r) << coding;
        EXPECT_EQ(r->status, 200) << coding;
        auto seen = upstream.requests();
        ASSERT_FALSE(seen.empty()) << coding;
        EXPECT_EQ(seen.back().body, R"({"a":1})") << coding;
    }
}

// A field the page left out must stay absent, so the catalogue sees what the page sent and not the
// defaults of an HTTP client. Without an incoming X-Forwarded-For the field holds the page's
// address alone.
TEST_F(ProxyThroughHost, AddsNoUserAgentOrAcceptOfItsOwn) {
    auto r = host_request(host->port(), "GET", "/api/search?q=x");
    ASSERT_TRUE(r);
    auto req = upstream.requests().at(0);
    EXPECT_FALSE(req.headers.has("User-Agent"));
    EXPECT_FALSE(req.headers.has("Accept"));
    EXPECT_EQ(req.headers.get("X-Forwarded-For"), "192.0.2.1");
}

TEST_F(ProxyThroughHost, PartialAnswersAndTheirFieldsPassUnchanged) {
    auto r = host_request(host->port(), "GET", "/stream?id=v1&format=flac", "Range: bytes=0-3\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 206);
    EXPECT_EQ(r->body, "abcd");
    EXPECT_EQ(r->headers.get("Content-Range"), "bytes 0-3/10");
    // The two cookies must stay separate fields: a cookie may contain commas, so Set-Cookie values
    // cannot be joined into one list.
    EXPECT_EQ(r->headers.get_all("Set-Cookie").size(), 2u);
    EXPECT_FALSE(r->headers.has("X-Secret-Hop"));
    EXPECT_EQ(upstream.requests().at(0).headers.get("Range"), "bytes=0-3");

    auto teapot = host_request(host->port(), "GET", "/api/teapot");
    ASSERT_TRUE(teapot);
    EXPECT_EQ(teapot->status, 418);
    EXPECT_EQ(teapot->body, "short and stout");
}

// The catalogue pauses between its two pieces. Seeing the first without the second shows that the
// host passes data on as it comes; one that gathered the body first would show nothing yet.
TEST_F(ProxyThroughHost, UnsizedAnswerReachesThePageBeforeItEnds) {
    RawClient c(host->port());
    c.send("GET /api/slow HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) + "\r\n\r\n");
    std::string early = c.read_available(300);
    EXPECT_NE(early.find("first;"), std::string::npos);
    EXPECT_EQ(early.find("second;"), std::string::npos);
}

TEST_F(ProxyThroughHost, BrokenAnswerIsNotPassedOffAsComplete) {
    // The short body is cut within its first bytes, the long one after 256 KiB. The host has
    // already passed on the status and the length by then, so it cannot switch to a 502 and has to
    // break the page's connection.
    for (const char* target : {"/api/cut", "/api/big-cut"}) {
        auto r = host_request(host->port(), "GET", target);
        EXPECT_FALSE(r) << target;  // the page sees a cut connection, never a short body that looks whole
    }
}

TEST_F(ProxyThroughHost, LargeAnswerToAPageThatReadsLateArrivesWhole) {
    RawClient c(host->port());
    c.send("GET /api/big HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) + "\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the host must hold back, not drop or pile up
    auto r = c.read_response();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->body.size(), kBigSize);
    // Compared piece by piece so that a failure names the offset where the body first went wrong
    // instead of printing 16 MB.
    for (std::size_t offset = 0; offset < kBigSize; offset += kBigPiece)
        ASSERT_EQ(r->body.compare(offset, kBigPiece, big_piece(offset)), 0) << "piece at " << offset;
    // The connection goes on after the long body.
    c.send("GET /api/teapot HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) + "\r\n\r\n");
    // One byte too many or too few in the long body would be read as part of this answer, so a
    // clean reply here also proves that the body ended exactly where it should.
    auto next = c.read_response();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "short and stout");
}

TEST_F(ProxyThroughHost, PageLeavingMidAnswerDisturbsNothingElse) {
    for (int i = 0; i < 3; ++i) {
        RawClient c(host->port());
        c.send("GET /api/big HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) + "\r\n\r\n");
        // Having read something proves that the answer was under way when the client left, and not
        // merely asked for.
        EXPECT_FALSE(c.read_available(2000).empty());
    }  // each client closes with most of the answer unread
    auto r = host_request(host->port(), "GET", "/api/teapot");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "short and stout");
}

// All three requests go out in one write. The first two need a trip to the catalogue and the third
// the host can answer from its own files, so it could be ready first; it still has to wait its
// turn.
TEST_F(ProxyThroughHost, PipelinedRequestsAreAnsweredInOrder) {
    RawClient c(host->port());
    std::string host_field = "Host: 127.0.0.1:" + std::to_string(host->port()) + "\r\n";
    c.send("GET /api/teapot HTTP/1.1\r\n" + host_field + "\r\nGET /api/other HTTP/1.1\r\n" + host_field +
           "\r\nGET /themes.json HTTP/1.1\r\n" + host_field + "\r\n");
    auto first = c.read_response();
    auto second = c.read_response();
    auto third = c.read_response();
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->status, 418);
    EXPECT_EQ(second->body, "{\"ok\":true}");
    EXPECT_EQ(third->status, 200);  // an asset after proxied answers, on the same connection
}

TEST_F(ProxyThroughHost, MoreRequestsAtOnceThanConnectionsBeingOpenedAreAllAnswered) {
    // Each loop opens a limited number of catalogue connections at a time; the rest wait for one.
    std::vector<std::unique_ptr<RawClient>> pages;
    // All 48 requests are sent before the first answer is read, so they are pending together.
    for (int i = 0; i < 48; ++i) {
        pages.push_back(std::make_unique<RawClient>(host->port()));
        pages.back()->send("GET /api/n" + std::to_string(i) +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) + "\r\n\r\n");
    }
    for (auto& page : pages) {
        auto r = page->read_response();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, "{\"ok\":true}");
    }
    // Exactly 48 shows that none was lost in the queue and none was sent twice.
    EXPECT_EQ(upstream.requests().size(), 48u);
}

// The final request to "/apiary" is the control: it shows that the upstream does record what
// reaches it, so the empty list before it means something.
TEST_F(ProxyThroughHost, RequestsOutsideThePrefixesNeverLeave) {
    for (const char* target : {"/Api/search", "/prefetched?id=1", "/themes.json"})
        host_request(host->port(), "GET", target);
    EXPECT_TRUE(upstream.requests().empty());
    host_request(host->port(), "GET", "/apiary");
    EXPECT_EQ(upstream.requests().size(), 1u);
}

TEST_F(ProxyThroughHost, OfflineDownloadsListAndHintReachTheCatalogue) {
    auto download = host_request(host->port(), "POST", "/offline/download-stream", "Content-Type: application/json\r\n",
                                 R"({"videoId":"v1","format":"mp3"})");
    ASSERT_TRUE(download);
    EXPECT_EQ(download->status, 200);
    host_request(host->port(), "GET", "/offline-songs?username=ann");
    host_request(host->port(), "POST", "/offline-songs/remove", "Content-Type: application/json\r\n",
                 R"({"videoId":"v1"})");
    host_request(host->port(), "GET", "/prefetch?id=v1");
    // Each request above is sent after the answer to the one before, so the recorded order is
    // fixed and can be checked by index.
    auto seen = upstream.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].target, "/offline/download-stream");
    EXPECT_EQ(seen[0].body, R"({"videoId":"v1","format":"mp3"})");
    EXPECT_EQ(seen[1].target, "/offline-songs?username=ann");
    EXPECT_EQ(seen[2].method, "POST");
    EXPECT_EQ(seen[2].target, "/offline-songs/remove");
    EXPECT_EQ(seen[3].target, "/prefetch?id=v1");
}

TEST(ProxyDown, EveryForwardedRequestGets502WhileAssetsStillLoad) {
    // Nothing listens on this port, so connecting fails at once and no time limit has to run out.
    auto host = start_host(closed_port());
    ::testing::internal::CaptureStderr();
    auto r = host_request(host->port(), "GET", "/api/search?q=x");
    std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 502);
    EXPECT_EQ(r->body, "");
    // rfind with position 0 matches only at the very start, which makes this a test for the
    // prefix; the cause that follows is left open.
    EXPECT_EQ(log.rfind("http: proxy error: ", 0), 0u) << log;
    auto page = host_request(host->port(), "GET", "/themes.json");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
}

namespace {

// One answer of the catalogue as raw bytes, with what the page must see of it. close_after says
// whether the upstream closes once it has sent the answer, which marks the end of a body that has
// neither a length nor chunks.
struct FramingCase {
    const char* name;
    std::string answer;
    bool close_after;
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> fields;  // expected on the page's answer ("" value: absent)
};

// The two ways a page request goes to the catalogue: without a body on the server's event loop, with one
// through libcurl on a worker thread. Every answer must fare the same on both.
struct ForwardingPath {
    const char* name;
    const char* method;
    const char* body;
} const kForwardingPaths[] = {{"event loop", "GET", ""}, {"with a body", "POST", "{\"a\":1}"}};

// Builds an answer whose head is a little longer than cookie_bytes. The tests use 60 KiB as a head
// to be accepted and 80 KiB as one to be refused, so the limit lies between the two.
std::string large_head_answer(std::size_t cookie_bytes) {
    return "HTTP/1.1 200 OK\r\nSet-Cookie: c=" + std::string(cookie_bytes, 'x') + "\r\nContent-Length: 2\r\n\r\nok";
}

}  // namespace

// The page must get the same result however the bytes were cut up on the way. Interim answers
// vanish together with their fields, chunk extensions and trailers are dropped, and a folded field
// is joined with a single space.
TEST(ProxyAnswerFraming, AnswersArrivingInSlicesReachThePageWhole) {
    const std::vector<FramingCase> cases = {
        {"chunked with extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/plain\r\n\r\n"
         "4;note=x\r\nabcd\r\n3\r\nefg\r\n0\r\nX-Trailer: t\r\n\r\n",
         false,
         200,
         "abcdefg",
         {{"Content-Type", "text/plain"}, {"X-Trailer", ""}}},
        {"interim answers before the real one",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
         "HTTP/1.1 201 Created\r\nContent-Length: 2\r\nX-Final: 1\r\n\r\nok",
         false,
         201,
         "ok",
         {{"X-Final", "1"}, {"Link", ""}}},
        {"a body that runs to the close",
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the end",
         true,
         200,
         "until the end",
         {}},
        {"HTTP/1.0 with a length", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello", {}},
        {"no content", "HTTP/1.1 204 No Content\r\nX-Empty: yes\r\n\r\n", false, 204, "", {{"X-Empty", "yes"}}},
        {"an error status with its body",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found",
         false,
         404,
         "not found",
         {}},
        {"a folded field",
         "HTTP/1.1 200 OK\r\nX-Folded: first\r\n  second\r\nX-Next: n\r\nContent-Length: 2\r\n\r\nok",
         false,
         200,
         "ok",
         {{"X-Folded", "first second"}, {"X-Next", "n"}}},
        {"a large head within the limit", large_head_answer(60 * 1024), false, 200, "ok", {}},
    };
    for (const auto& path : kForwardingPaths)
        for (const auto& c : cases) {
            // Each case has its own upstream and host, so no pooled connection or leftover bytes
            // carry over from the case before.
            ScriptedUpstream upstream([&](int, int, const std::string&) {
                // Slices of 5 bytes put the cuts inside status lines, field names, chunk sizes and
                // line ends. The 60 KiB head goes in slices of 4096 bytes, about 16 of them; at 5
                // bytes it would take more than 12,000.
                return ScriptedUpstream::Reply{c.answer, c.close_after, c.answer.size() > 4096 ? 4096u : 5u};
            });
            auto host = start_host(upstream.port());
            auto r = host_request(host->port(), path.method, "/api/framing", "", path.body);
            std::string label = std::string(path.name) + ": " + c.name;
            ASSERT_TRUE(r) << label;
            EXPECT_EQ(r->status, c.status) << label;
            EXPECT_EQ(r->body, c.body) << label;
            for (const auto& [field, value] : c.fields) {
                if (value.empty())
                    EXPECT_FALSE(r->headers.has(field)) << label << ": " << field;
                else
                    EXPECT_EQ(r->headers.get(field), value) << label << ": " << field;
            }
        }
}

// In each case the host has no final status it can pass on, or cannot tell where the body ends.
// Two framings at once, or two different lengths, are refused and not settled by picking one. The
// page has been sent nothing yet, so a clean 502 is still possible.
TEST(ProxyAnswerFraming, UnusableAnswersGive502AndALogLine) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"no answer at all", ""},
        {"a status line that is not one", "HTTP/1.1 abc\r\n\r\n"},
        {"a head cut off", "HTTP/1.1 200 OK\r\nContent-Le"},
        {"only an interim answer", "HTTP/1.1 103 Early Hints\r\n\r\n"},
        {"switching protocols",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n"},
        {"both a length and chunked",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"},
        {"two different lengths", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!"},
        {"a coding other than chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\nnot really gzip"},
        {"a head beyond the limit", large_head_answer(80 * 1024)},  // libcurl alone would take it
    };
    for (const auto& path : kForwardingPaths)
        for (const auto& [name, answer] : cases) {
            ScriptedUpstream upstream([&answer = answer](int, int, const std::string&) {
                // The upstream closes after each answer, so an incomplete head ends with the close
                // and does not have to wait for a time limit.
                return ScriptedUpstream::Reply{answer, true, answer.size() > 4096 ? 4096u : 5u};
            });
            auto host = start_host(upstream.port());
            ::testing::internal::CaptureStderr();
            auto r = host_request(host->port(), path.method, "/api/broken", "", path.body);
            std::string log = ::testing::internal::GetCapturedStderr();
            std::string label = std::string(path.name) + ": " + name;
            ASSERT_TRUE(r) << label;
            EXPECT_EQ(r->status, 502) << label;
            EXPECT_EQ(r->body, "") << label;
            // The 101 answer carries an Upgrade field; the 502 must be built afresh and not carry
            // over fields from the refused answer.
            EXPECT_FALSE(r->headers.has("Upgrade")) << label;
            EXPECT_EQ(log.rfind("http: proxy error: ", 0), 0u) << label << ": " << log;
            // One whole line of readable words: a cause that went with its request would show as garbage.
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << label << ": " << log;
            EXPECT_TRUE(std::all_of(log.begin(), log.end() - 1, [](char c) { return c >= ' ' && c <= '~'; }))
                << label << ": " << log;
            EXPECT_EQ(upstream.connections(), 1) << label << ": a fresh connection that fails is not tried again";
        }
}

TEST(ProxyConnections, OneConnectionCarriesRequestsOneAfterAnother) {
    // The second argument counts the requests on one connection from 0. HEAD is request 0, so the
    // three GETs must bring back 1, 2 and 3; a new connection would start again at 0 and show in
    // the body.
    ScriptedUpstream upstream([](int, int request, const std::string& head) {
        if (head.rfind("HEAD ", 0) == 0)
            return ScriptedUpstream::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n", false};
        return ScriptedUpstream::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\n" + std::to_string(request), false};
    });
    auto host = start_host(upstream.port());
    RawClient page(host->port());  // one page connection: its requests are served by one loop and its pool
    // The answer to HEAD declares a length but carries no body; the connection goes on after its head.
    page.send("HEAD /stream?id=1 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) + "\r\n\r\n");
    // The client has to be told that no body follows, or it would wait for the 1000 bytes the head
    // declares.
    auto head = page.read_response(10000, true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->headers.get("Content-Length"), "1000");
    for (int i = 1; i < 4; ++i) {
        page.send("GET /api/n HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) + "\r\n\r\n");
        auto r = page.read_response();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->body, std::to_string(i));
    }
    EXPECT_EQ(upstream.connections(), 1);
}

// Traced through: "/api/a" is answered on connection 0. "/api/b" is dropped there and sent again
// on connection 1, which answers "second" and announces its close. "/api/c" therefore opens
// connection 2, whose first answer is "first" again. That makes three connections, and the page
// keeps a single one throughout.
TEST(ProxyConnections, AConnectionTheServerDropsIsReplacedWithoutThePageNoticing) {
    // Connection 0 answers once, then closes on the next request without a word, as a server does whose
    // keep-alive time ran out just as the request went out; "Connection: close" makes connection 1 end too.
    ScriptedUpstream upstream([](int connection, int request, const std::string&) {
        if (connection == 0 && request == 1) return ScriptedUpstream::Reply{"", true};
        if (connection == 1)
            return ScriptedUpstream::Reply{"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 6\r\n\r\nsecond",
                                           false};
        return ScriptedUpstream::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst", false};
    });
    auto host = start_host(upstream.port());
    RawClient page(host->port());
    auto get = [&](const std::string& target) {
        page.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) + "\r\n\r\n");
        return page.read_response();
    };
    auto first = get("/api/a");
    auto second = get("/api/b");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, "first");
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(second->body, "second");
    auto third = get("/api/c");  // connection 1 said it closes: a third one
    ASSERT_TRUE(third);
    EXPECT_EQ(third->body, "first");
    EXPECT_EQ(upstream.connections(), 3);
}

// times_seen includes the opening request that succeeds. A GET dropped at once is seen 3 times:
// answered, dropped, sent again. In the other cases it stays at 2 and the page gets a 502.
// Repeating a POST, PUT or DELETE could carry out a change twice, since the server may have acted
// before it closed.
TEST(ProxyConnections, OnlySafeRequestsThatCrossedTheServersCloseAreSentAgain) {
    // The first request on connection 0 is answered; the second is taken and dropped without an answer,
    // at once or after a pause. Only a safe request dropped at once may go again, on a new connection.
    struct Case {
        const char* method;
        std::string body;  // with a body the request goes through the other forwarding path
        int pause_ms;
        int times_seen;  // by the catalogue
        int status;      // of the second answer
    } cases[] = {
        {"GET", "", 0, 3, 200},
        {"GET", "", 1500, 2, 502},  // the server may have read it and hung: never asked
                                    // again
        {"DELETE", "", 0, 2, 502},
        {"POST", "", 0, 2, 502},
        {"POST", R"({"name":"x"})", 0, 2, 502},
        {"PUT", "abc", 0, 2, 502},
    };
    for (const auto& c : cases) {
        std::string label = std::string(c.method) + (c.body.empty() ? "" : " with a body") + " after " +
                            std::to_string(c.pause_ms) + " ms";
        // Atomic because the upstream's handler counts on another thread while the test reads it
        // here.
        std::atomic<int> seen{0};
        ScriptedUpstream upstream([&](int connection, int request, const std::string& head) {
            // Counts before the drop is decided, so a request that gets no answer is included. The
            // space after the path makes the match end with the request target.
            if (head.find(std::string(c.method) + " /playlists/1 ") != std::string::npos) ++seen;
            // Only the second request on the first connection is dropped, so a repeat on a new
            // connection is sure to be answered.
            if (connection == 0 && request == 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(c.pause_ms));
                return ScriptedUpstream::Reply{"", true};
            }
            return ScriptedUpstream::Reply{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false};
        });
        auto host = start_host(upstream.port());
        RawClient page(host->port());
        auto send = [&] {
            // Only a request with a body gets a Content-Length, which sends it down the forwarding
            // path for bodies.
            std::string length = c.body.empty() ? "" : "Content-Length: " + std::to_string(c.body.size()) + "\r\n";
            page.send(std::string(c.method) + " /playlists/1 HTTP/1.1\r\nHost: 127.0.0.1:" +
                      std::to_string(host->port()) + "\r\n" + length + "\r\n" + c.body);
            return page.read_response();
        };
        auto first = send();
        ASSERT_TRUE(first) << label;
        EXPECT_EQ(first->status, 200) << label;
        ::testing::internal::CaptureStderr();
        // Some cases log a proxy error here. The output is captured and thrown away, because this
        // test judges only the status and the count.
        auto second = send();
        ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(second) << label;
        EXPECT_EQ(second->status, c.status) << label;
        EXPECT_EQ(seen, c.times_seen) << label;
    }
}

namespace {

// A catalogue that takes connections and never answers: nothing accepts them, they wait in its queue.
struct SilentCatalogue {
    // The kernel completes connections for a listening socket by itself, so the host connects and
    // sends its request normally and then hears nothing. This separates a hung catalogue from an
    // unreachable one.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    SilentCatalogue() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::listen(fd, 1024);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        // The address was bound with port 0, which lets the system choose a free port; the number
        // is known only after asking the socket.
        port = ntohs(addr.sin_port);
    }
    ~SilentCatalogue() { ::close(fd); }
};

}  // namespace

namespace {

// A catalogue that takes each connection and its request and never answers; it counts the connections
// the host has closed on it.
class AbandonedCatalogue {
public:
    AbandonedCatalogue() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        (void)::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        (void)::listen(fd_, 16);
        (void)::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        // Started at the end of the constructor, when the socket listens and the port is known,
        // since run() polls the socket at once.
        thread_ = std::thread([this] { run(); });
    }
    ~AbandonedCatalogue() {
        stopping_ = true;
        // Joined before the listening socket is closed, because the thread still polls it until it
        // sees the flag.
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port = 0;
    std::atomic<int> requests{0};
    std::atomic<int> closed{0};

private:
    void run() {
        std::vector<pollfd> fds{{fd_, POLLIN, 0}};
        while (!stopping_) {
            // The 20 ms timeout bounds how long the destructor waits: with no traffic the loop
            // still comes round to look at stopping_.
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            // Entry 0 stays the listening socket and connections follow from 1. A new entry has no
            // events yet, so the loop below passes over it until the next poll.
            if (fds[0].revents & POLLIN) fds.push_back({::accept(fd_, nullptr, nullptr), POLLIN, 0});
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                char buffer[4096];
                ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                // The blank line that ends a head marks a request. A body that arrives in a read
                // of its own has none and is not counted again.
                if (n > 0 && std::string_view(buffer, n).find("\r\n\r\n") != std::string_view::npos) ++requests;
                // Zero bytes mean that the host closed the connection; an error such as a reset
                // counts the same.
                if (n <= 0) {
                    ++closed;
                    ::close(fds[i].fd);
                    // Erasing moves the next entry into slot i. Stepping i back lets the loop's
                    // increment land on that slot again, so the entry is not skipped. With i at 1,
                    // it drops to 0 and returns to 1.
                    fds.erase(fds.begin() + static_cast<long>(i--));
                }
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) ::close(fds[i].fd);
    }
    int fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Tests the condition every 10 ms and once more after the time is up, so a change during the last
// sleep still counts. It returns as soon as the condition holds, so a generous limit costs time
// only on failure.
bool eventually(const std::function<bool()>& holds, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return holds();
}

}  // namespace

TEST(ProxyAbandoned, APageThatHangsUpReleasesItsCatalogueConnectionAtOnce) {
    AbandonedCatalogue catalogue;
    // The 60 s answer limit is far above the 3 s allowed below, so a closed connection can only
    // come from the page's leaving and not from the limit running out.
    auto host = start_host(catalogue.port, small_tree(), {}, std::chrono::seconds(60));
    // The catalogue serves both forwarding paths and its counters are not reset, so the expected
    // counts rise with the round: 1 after the first path, 2 after the second.
    int round = 0;
    for (const auto& path : kForwardingPaths) {
        ++round;
        {
            RawClient page(host->port());
            std::string length = *path.body ? "Content-Length: " + std::to_string(std::strlen(path.body)) + "\r\n" : "";
            page.send(std::string(path.method) + " /api/search?q=gone HTTP/1.1\r\nHost: 127.0.0.1:" +
                      std::to_string(host->port()) + "\r\n" + length + "\r\n" + path.body);
            // Waits until the catalogue holds the request. Leaving earlier might catch the host
            // before it had opened a connection that it could release.
            ASSERT_TRUE(eventually([&] { return catalogue.requests == round; }, 5000)) << path.name;
        }  // the page leaves
        // Long before the answer time limit: the host has let the catalogue connection go.
        EXPECT_TRUE(eventually([&] { return catalogue.closed == round; }, 3000)) << path.name;
    }
}

TEST(ProxyCapacity, ABurstBeyondTheCataloguesConnectionSlotsIsQueuedAndAllAnswered) {
    // The catalogue has fewer connection slots than the page sends requests at once; each answer takes a
    // while, so without a bound of its own the host would open a connection per request.
    http::Server catalogue({.port = 0, .max_connections = 128, .loop_threads = 1},
                           [](http::Request& req, http::ResponseWriter& out) {
                               // Holds each connection slot for a while, so the requests pile up
                               // instead of being answered as fast as they arrive.
                               std::this_thread::sleep_for(std::chrono::milliseconds(50));
                               http::respond(out, 200, "text/plain", req.target);
                           });
    ASSERT_TRUE(catalogue.start().ok());
    auto host = start_host(catalogue.port());
    ::testing::internal::CaptureStderr();
    std::vector<std::unique_ptr<RawClient>> pages;
    // 400 requests against 128 slots, all sent before the first answer is read.
    for (int i = 0; i < 400; ++i) {
        pages.push_back(std::make_unique<RawClient>(host->port()));
        pages.back()->send("GET /api/search?q=" + std::to_string(i) +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) + "\r\n\r\n");
    }
    int answered = 0;
    for (int i = 0; i < 400; ++i) {
        auto r = pages[static_cast<std::size_t>(i)]->read_response(20000);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, 200) << i;
        // The catalogue echoes the target, so an answer that reached the wrong page would not be
        // counted even though its status is 200.
        answered += r->body == "/api/search?q=" + std::to_string(i);
    }
    EXPECT_EQ(answered, 400);
    // A refused or dropped catalogue connection would leave a proxy error line, so empty output
    // shows that the queue kept the host within the slots.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The connection itself succeeds, and only the answer is missing. That is why the status is 504
// here and not the 502 of a refused connection or a broken answer. Both forwarding paths must log
// the same words, with the limit in milliseconds.
TEST(ProxyTimeLimit, ARequestWithNoAnswerInTimeGets504AndALogLine) {
    SilentCatalogue catalogue;
    auto host = start_host(catalogue.port, small_tree(), {}, std::chrono::milliseconds(300));
    for (const auto& path : kForwardingPaths) {
        ::testing::internal::CaptureStderr();
        auto r = host_request(host->port(), path.method, "/api/search?q=hung", "", path.body);
        std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r) << path.name << ": no answer from the host either";
        EXPECT_EQ(r->status, 504) << path.name;
        EXPECT_EQ(r->body, "") << path.name;
        EXPECT_EQ(log, "http: proxy error: the catalogue sent no answer within 300 ms\n") << path.name;
    }
}

TEST(ProxyTimeLimit, AnAnswerThatHasBegunMayTakeLongerThanTheLimit) {
    // The slow answer's pieces are 400 ms apart, longer than the whole limit.
    RecordingUpstream upstream{catalogue};
    // The first piece is sent at once and meets the 150 ms limit. The second follows 400 ms later
    // and must still arrive, so the limit covers only the wait for the answer to begin, not its
    // whole length.
    auto host = start_host(upstream.port(), small_tree(), {}, std::chrono::milliseconds(150));
    for (const auto& path : kForwardingPaths) {
        auto r = host_request(host->port(), path.method, "/api/slow", "", path.body);
        ASSERT_TRUE(r) << path.name;
        EXPECT_EQ(r->status, 200) << path.name;
        EXPECT_EQ(r->body, "first;second;") << path.name;
    }
}

TEST(ProxyCapacity, RequestsWaitingOnAHungCatalogueLeaveThePageLoading) {
    SilentCatalogue catalogue;
    auto host = start_host(catalogue.port);
    std::vector<std::unique_ptr<RawClient>> waiting;  // more than the server's connection slots
    for (int i = 0; i < 300; ++i) {
        waiting.push_back(std::make_unique<RawClient>(host->port()));
        // Every tenth request has a body: 30 of the 300 wait on the path for bodies and 270 on the
        // event loop. Neither kind may use up what the host needs to serve its own files.
        std::string body = i % 10 == 0 ? "{}" : "";  // some go through the other forwarding path
        waiting.back()->send((body.empty() ? "GET" : "POST") + std::string(" /api/search?q=") + std::to_string(i) +
                             " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host->port()) + "\r\n" +
                             (body.empty() ? "" : "Content-Length: 2\r\n") + "\r\n" + body);
    }
    for (const char* target : {"/", "/styles/style.css", "/scripts/app.js"}) {
        auto r = host_request(host->port(), "GET", target);
        ASSERT_TRUE(r) << target;
        EXPECT_EQ(r->status, 200) << target;
    }
    // Still nothing to read, not even an error, so the files above were served while the requests
    // hung and not after they had been given up.
    EXPECT_EQ(waiting.front()->read_available(50), "") << "the catalogue never answered";
}
