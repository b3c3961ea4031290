/*
 * Checks two ways of finding a content type: from the extension of a name and from the leading
 * bytes of the content. The table tests run their rows through one function each and compare an
 * optional, where nullopt means that no type was found.
 */
#include "host/assets/content_type.h"

#include <gtest/gtest.h>

using namespace orvel::assets;

TEST(ContentType, TableByExtension) {
    struct Case {
        const char* name;
        std::optional<std::string> type;
    } cases[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"a/B.HTM", "text/html; charset=utf-8"},
        {"app.js", "text/javascript; charset=utf-8"},
        {"m.mjs", "text/javascript; charset=utf-8"},
        {"x.avif", "image/avif"},
        {"x.wasm", "application/wasm"},
        {"x.xml", "text/xml; charset=utf-8"},
        {"x.webmanifest", std::nullopt},
        {"noext", std::nullopt},
        {"dir.d/noext", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_by_extension(c.name), c.type) << c.name;
}

TEST(ContentType, SniffingLeadingBytes) {
    // Rows holding NUL bytes give their length, since a string built from a bare literal stops at
    // the first NUL. The literals with \x18 are split there because the f of ftyp is a hex digit
    // and would join the escape.
    struct Case {
        std::string bytes;
        std::optional<std::string> type;
    } cases[] = {
        {"  \n<!DOCTYPE html><html>", "text/html; charset=utf-8"},
        {"<p>hi", "text/html; charset=utf-8"},
        {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
        {"GIF89a....", "image/gif"},
        {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
        {std::string("\0\0\0\x18"
                     "ftypavif",
                     12),
         "image/avif"},
        {std::string("\0\0\0\x18"
                     "ftypisom",
                     12),
         "video/mp4"},
        {"wOFF", "font/woff"},
        {"{\"name\": \"Orvel\"}", "text/plain; charset=utf-8"},
        {std::string("\x00\x01\x02\x03\x04", 5), std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(sniff_content_type(c.bytes), c.type) << c.bytes;
}

TEST(ContentType, SniffingLooksAtFirst512BytesOnly) {
    // The letters fill indexes 0 to 511, so the NUL at index 512 lies just outside the window and
    // the answer stays plain text.
    std::string text(512, 'a');
    EXPECT_EQ(sniff_content_type(text + std::string(1, '\0')), "text/plain; charset=utf-8");
}
