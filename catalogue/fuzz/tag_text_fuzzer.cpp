// Coverage-guided fuzzing of what the importer does with tag text: artist lists, leading numbers and
// the cuts to the field bounds. Every answer must hold, whatever bytes a tag brings.
#include "catalogue/src/import/field_limits.h"
#include "catalogue/src/import/import_store.h"
#include "catalogue/src/import/tag_reader.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace orvel::catalogue;

void require(bool holds) {
    if (!holds) std::abort();
}

// Complete UTF-8 (as TagLib hands it over): no stray, short or overlong sequence.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

std::size_t characters(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks the bounds, the rest is the tag's text.
    std::size_t limit = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    bool utf8 = valid_utf8(text);

    for (const auto& name : split_artists(text)) {
        require(!name.empty() && text.find(name) != std::string::npos);
        require(name.front() != ' ' && name.back() != ' ');
    }
    auto number = leading_number(text);
    require(number >= 0 && number <= 999999);

    auto by_chars = cut_to_chars(text, limit);
    require(text.starts_with(by_chars));
    if (utf8) require(valid_utf8(by_chars) && characters(by_chars) == std::min(limit, characters(text)));
    auto by_bytes = cut_to_bytes(text, limit);
    require(text.starts_with(by_bytes) && by_bytes.size() <= limit);
    if (utf8) require(valid_utf8(by_bytes) && by_bytes.size() + 3 >= std::min(limit, text.size()));

    // The same text in every field of a track, grown past the bounds.
    if (text.empty()) return 0;
    ImportedTrack track;
    std::string grown;
    while (grown.size() <= kMaxNameChars * 4) grown += text;
    track.title = track.album = track.disc_subtitle = grown;
    track.artists = track.album_artists = split_artists(grown);
    track.genres = {grown, grown};
    track.lyrics = grown;
    bound_fields(track);
    for (const auto* field : {&track.title, &track.album, &track.disc_subtitle, &track.genres[0]}) {
        require(characters(*field) <= kMaxNameChars && grown.starts_with(*field));
        if (utf8) require(valid_utf8(*field));
    }
    for (const auto* list : {&track.artists, &track.album_artists}) {
        require(list->size() <= kMaxArtists);
        for (const auto& name : *list) require(characters(name) <= kMaxNameChars);
    }
    require(track.lyrics.size() <= kMaxLyricsBytes);
    return 0;
}
