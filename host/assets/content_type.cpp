/*
 * Finds a content type in two independent ways: from the last extension of a file name, or from
 * the leading bytes. The byte check runs from specific to general: markup after optional
 * whitespace, fixed signatures at the very start, container formats that name their kind further
 * in, and finally plain text when no binary control byte appears. The first match wins, and both
 * ways return nullopt rather than a default, so the caller chooses the fallback.
 */
#include "host/assets/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvel::assets {

std::optional<std::string> content_type_by_extension(std::string_view name) {
    // The folder part is dropped first, so "v1.2/readme" has no extension instead of ".2/readme".
    auto slash = name.rfind('/');
    auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    auto dot = base.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string ext(base.substr(dot));
    // Lower-cased to match the table, so "LOGO.PNG" is found as ".png". The unsigned char
    // parameter matters because tolower is undefined for negative char values.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::array<std::pair<std::string_view, std::string_view>, 16> table{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".avif", "image/avif"},
        {".xml", "text/xml; charset=utf-8"},
        {".pdf", "application/pdf"},
        {".wasm", "application/wasm"},
    }};
    for (auto [e, type] : table)
        if (e == ext) return std::string(type);
    return std::nullopt;
}

namespace {

// substr stops at the end of s, so an input shorter than the prefix compares unequal and nothing
// is read past it.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// An HTML tag name at the start (case-insensitive) followed by a space or '>'.
bool html_signature(std::string_view s) {
    static constexpr std::string_view tags[] = {
        "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
        "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
    for (auto tag : tags) {
        // One byte beyond the tag must exist, since next is read from there. A bare "<html" at the
        // end of the input therefore does not match.
        if (s.size() <= tag.size()) continue;
        bool match = true;
        for (std::size_t i = 0; i < tag.size() && match; ++i)
            match = std::toupper(static_cast<unsigned char>(s[i])) == tag[i];
        // The byte after the tag keeps short tags from matching longer ones: "<a href" matches
        // "<A" through the space, but "<abbr>" does not.
        char next = s[tag.size()];
        if (match && (next == ' ' || next == '>')) return true;
    }
    return false;
}

bool is_binary_byte(unsigned char c) {
    // Tab, line feed, form feed, carriage return and escape (0x1B) pass as text, and so do bytes
    // from 0x80 up, which lets UTF-8 through.
    return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::optional<std::string> sniff_content_type(std::string_view bytes) {
    std::string_view s = bytes.substr(0, 512);
    std::string_view trimmed = s;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t' || trimmed.front() == '\n' ||
                                trimmed.front() == '\r' || trimmed.front() == '\f'))
        trimmed.remove_prefix(1);
    if (html_signature(trimmed)) return "text/html; charset=utf-8";
    if (starts_with(trimmed, "<?xml")) return "text/xml; charset=utf-8";

    struct Magic {
        std::string_view prefix;
        std::string_view type;
    };
    // Entries containing a zero byte need their explicit length. Built from a plain literal, the
    // view would end at the first zero, and an entry starting with one would become an empty
    // prefix that matches every input.
    static constexpr Magic magic[] = {
        {"%PDF-", "application/pdf"},
        {"%!PS-Adobe-", "application/postscript"},
        {std::string_view("\xFE\xFF", 2), "text/plain; charset=utf-16be"},
        {std::string_view("\xFF\xFE", 2), "text/plain; charset=utf-16le"},
        {std::string_view("\xEF\xBB\xBF", 3), "text/plain; charset=utf-8"},
        {std::string_view("\x00\x00\x01\x00", 4), "image/x-icon"},
        {std::string_view("\x00\x00\x02\x00", 4), "image/x-icon"},
        {"BM", "image/bmp"},
        {"GIF87a", "image/gif"},
        {"GIF89a", "image/gif"},
        {std::string_view("\x89PNG\x0D\x0A\x1A\x0A", 8), "image/png"},
        {std::string_view("\xFF\xD8\xFF", 3), "image/jpeg"},
        {"ID3", "audio/mpeg"},
        {std::string_view("OggS\x00", 5), "application/ogg"},
        {std::string_view("MThd\x00\x00\x00\x06", 8), "audio/midi"},
        {"fLaC", "audio/flac"},
        {std::string_view("\x1A\x45\xDF\xA3", 4), "video/webm"},
        {"wOFF", "font/woff"},
        {"wOF2", "font/woff2"},
        {std::string_view("\x00\x01\x00\x00", 4), "font/ttf"},
        {"OTTO", "font/otf"},
        {"ttcf", "font/collection"},
        {std::string_view("\x1F\x8B\x08", 3), "application/x-gzip"},
        {std::string_view("PK\x03\x04", 4), "application/zip"},
        {std::string_view("Rar!\x1A\x07\x00", 7), "application/x-rar-compressed"},
        {std::string_view("\x00\x61\x73\x6D", 4), "application/wasm"},
    };
    for (const auto& m : magic)
        if (starts_with(s, m.prefix)) return std::string(m.type);

    // Bytes 4 to 7 hold the RIFF size, so the kind sits at offset 8. An unlisted kind falls
    // through to the checks below.
    if (s.size() >= 12 && starts_with(s, "RIFF")) {
        auto kind = s.substr(8, 4);
        if (kind == "WEBP") return "image/webp";
        if (kind == "WAVE") return "audio/wave";
        if (kind == "AVI ") return "video/avi";
    }
    // The box size comes first in these files, which puts "ftyp" at offset 4 and the brand at 8.
    // Brands other than avif and those starting with M4A are reported as video/mp4.
    if (s.size() >= 12 && s.substr(4, 4) == "ftyp") {
        auto brand = s.substr(8, 4);
        if (brand == "avif") return "image/avif";
        return brand.substr(0, 3) == "M4A" ? "audio/mp4" : "video/mp4";
    }
    // The empty check is needed because none_of is true for an empty range, which would label an
    // empty file as text.
    if (!s.empty() &&
        std::none_of(s.begin(), s.end(), [](char c) { return is_binary_byte(static_cast<unsigned char>(c)); }))
        return "text/plain; charset=utf-8";
    return std::nullopt;
}

}  // namespace orvel::assets
