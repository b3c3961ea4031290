/*
 * Checks how serve_content answers ranges, conditional requests, HEAD and a source that fails, and
 * that HTTP dates convert both ways. Requests are built in memory and a response writer records
 * the answer, so no socket or server is involved. The usual body is "0123456789", in which each
 * digit equals its own offset, so an expected range can be read straight from the text.
 */
#include "common/http/content.h"

#include <gtest/gtest.h>

using namespace orvel::http;

namespace {

// Collects a response in memory.
struct CapturedResponse : ResponseWriter {
    // Stays 0 until a head is sent, which is what head_sent() goes by.
    int status = 0;
    Headers headers;
    // The length announced with the head, kept apart from the body so that a test can compare the
    // two.
    std::optional<std::uint64_t> length;
    std::string body;
    bool finished = false;
    bool send_head(int s, const Headers& h, std::optional<std::uint64_t> l) override {
        status = s;
        headers = h;
        // Like the other calls that return a result, this reports success, so a client that leaves
        // midway is not simulated here.
        length = l;
        return true;
    }
    bool write(std::string_view d) override {
        body += d;
        return true;
    }
    bool finish() override { return finished = true; }
    bool head_sent() const override { return status != 0; }
    void abort() override {}
};

CapturedResponse serve(std::initializer_list<std::pair<const char*, const char*>> fields,
                       std::string_view bytes = "0123456789", std::string method = "GET") {
    Request req;
    req.method = std::move(method);
    for (auto [n, v] : fields) req.headers.add(n, v);
    MemoryContent content(bytes);
    // The entity tag and the modification time that conditional requests are compared with;
    // 1700000000 is Tue, 14 Nov 2023 22:13:20 GMT.
    ContentInfo info{"text/plain", "\"v1\"", 1700000000, {}};
    CapturedResponse out;
    serve_content(req, out, content, info);
    return out;
}

// Gives a size but fails each read, so the error comes up only once the content itself is asked
// for.
struct FailingContent : ContentSource {
    std::uint64_t size() const override { return 10; }
    orvel::Result<std::size_t> read_at(std::uint64_t, char*, std::size_t) override {
        return orvel::make_error("failed to read file: disk gone");
    }
};

}  // namespace

TEST(ServeContent, Ranges) {
    // A null content_range means the field must be absent. Of the ten bytes, "bytes=-2" asks for
    // the last two, 8 to 9, and "bytes=5-100" is cut back to end at 9. "bytes=10-" starts just
    // past the last byte, so nothing can satisfy it and the answer is 416.
    struct Case {
        const char* range;
        int status;
        const char* body;
        const char* content_range;
    } cases[] = {
        {"bytes=0-3", 206, "0123", "bytes 0-3/10"},    {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-2", 206, "89", "bytes 8-9/10"},       {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
        {"bytes=10-", 416, "", "bytes */10"},          {"bytes=-0", 416, "", "bytes */10"},
        {"bytes=0-1,4-5", 200, "0123456789", nullptr},  // several ranges: whole body
        {"bytes=5-2", 200, "0123456789", nullptr},      // malformed: ignored
        {"items=0-1", 200, "0123456789", nullptr},
    };
    for (const auto& c : cases) {
        auto r = serve({{"Range", c.range}});
        EXPECT_EQ(r.status, c.status) << c.range;
        EXPECT_EQ(r.body, c.body) << c.range;
        EXPECT_EQ(r.headers.get("Content-Range"),
                  c.content_range ? std::optional<std::string>(c.content_range) : std::nullopt)
            << c.range;
        // The announced length is compared only for answers that carry content; for a 416 it is
        // left open.
        if (c.status != 416) {
            EXPECT_EQ(r.length, std::string(c.body).size()) << c.range;
        }
    }
}

TEST(ServeContent, ConditionalRequests) {
    // W/"v1" matches "v1" because If-None-Match compares weakly. When an entity tag and a date are
    // both sent the tag decides, so "v0" gives 200 although the date alone would give 304. An
    // If-Range that no longer matches drops the range and the whole body is sent.
    struct Case {
        std::vector<std::pair<const char*, const char*>> fields;
        int status;
    } cases[] = {
        {{{"If-None-Match", "\"v1\""}}, 304},
        {{{"If-None-Match", "\"v0\", W/\"v1\""}}, 304},
        {{{"If-None-Match", "*"}}, 304},
        {{{"If-None-Match", "\"v0\""}}, 200},
        {{{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT"}}, 304},  // exactly the modification time
        {{{"If-Modified-Since", "Tue, 14 Nov 2023 22:13:19 GMT"}}, 200},
        {{{"If-None-Match", "\"v0\""}, {"If-Modified-Since", "Tue, 14 Nov 2023 22:13:20 GMT"}}, 200},
        {{{"Range", "bytes=0-1"}, {"If-Range", "\"v1\""}}, 206},
        {{{"Range", "bytes=0-1"}, {"If-Range", "\"old\""}}, 200},
    };
    for (const auto& c : cases) {
        Request req;
        req.method = "GET";
        for (auto [n, v] : c.fields) req.headers.add(n, v);
        MemoryContent content("0123456789");
        ContentInfo info{"text/plain", "\"v1\"", 1700000000, {}};
        CapturedResponse out;
        serve_content(req, out, content, info);
        EXPECT_EQ(out.status, c.status) << c.fields.front().first << ": " << c.fields.front().second;
        if (c.status == 304) {
            EXPECT_EQ(out.body, "");
        }
    }
}

TEST(ServeContent, HeadSendsLengthWithoutBody) {
    auto r = serve({}, "0123456789", "HEAD");
    EXPECT_EQ(r.status, 200);
    // HEAD must announce the same ten bytes that GET would send, while the body stays empty.
    EXPECT_EQ(r.length, 10u);
    EXPECT_EQ(r.body, "");
}

// The text of the source's error is expected to reach the client unchanged as the body.
TEST(ServeContent, ReadErrorAnswers500WithItsText) {
    Request req;
    req.method = "GET";
    FailingContent content;
    CapturedResponse out;
    serve_content(req, out, content, {"text/plain", "", std::nullopt, {}});
    EXPECT_EQ(out.status, 500);
    EXPECT_EQ(out.body, "failed to read file: disk gone");
}

TEST(HttpDate, RoundTrips) {
    EXPECT_EQ(http_date(1700000000), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(parse_http_date("Tue, 14 Nov 2023 22:13:20 GMT"), 1700000000);
    // Text that is not a date must give no value at all, which differs from a time of 0.
    EXPECT_FALSE(parse_http_date("yesterday"));
}
