#include "catalogue/src/import/field_limits.h"

#include "catalogue/src/import/import_store.h"

namespace orvel::catalogue {
namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Cuts one field in place and notes its name (once per kind).
void bound_name(std::string& field, const char* label, std::vector<std::string>& cut) {
    auto kept = cut_to_chars(field, kMaxNameChars);
    if (kept.size() == field.size()) return;
    if (cut.empty() || cut.back() != label) cut.push_back(label);
    field.resize(kept.size());
}

}  // namespace

std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    auto end = max_bytes;
    // Back to the first byte of the character that would be cut (a character is at most 4 bytes).
    for (std::size_t back = 0; back < 3 && end > 0 && is_continuation(text[end]); ++back) --end;
    if (is_continuation(text[end])) end = max_bytes;  // not UTF-8 here: any byte boundary will do
    return text.substr(0, end);
}

std::string_view cut_to_chars(std::string_view text, std::size_t max_chars) {
    // A character is at most 4 bytes, so anything this short is within bounds.
    if (text.size() <= max_chars) return text;
    std::size_t chars = 0, at = 0;
    while (at < text.size()) {
        if (chars == max_chars) return text.substr(0, at);
        // A lead byte takes at most three continuation bytes with it; any other byte stands alone.
        bool lead = static_cast<unsigned char>(text[at]) >= 0xC0;
        ++at;
        for (int more = 0; lead && more < 3 && at < text.size() && is_continuation(text[at]); ++more) ++at;
        ++chars;
    }
    return text;
}

std::vector<std::string> bound_fields(ImportedTrack& track) {
    std::vector<std::string> cut;
    // A list of names: at most kMaxArtists of them, each a name within bounds.
    auto bound_list = [&](std::vector<std::string>& names, const char* label) {
        if (names.size() > kMaxArtists) {
            cut.push_back(std::string(label) + "s");
            names.resize(kMaxArtists);
        }
        for (auto& name : names) bound_name(name, label, cut);
    };
    bound_name(track.title, "title", cut);
    bound_list(track.artists, "artist");
    bound_list(track.artist_sort_names, "artist sort name");
    bound_list(track.artist_musicbrainz_ids, "artist MusicBrainz id");
    bound_name(track.album, "album", cut);
    bound_name(track.album_sort, "album sort name", cut);
    bound_list(track.album_artists, "album artist");
    bound_list(track.album_artist_sort_names, "album artist sort name");
    bound_list(track.album_artist_musicbrainz_ids, "album artist MusicBrainz id");
    bound_name(track.release_type, "release type", cut);
    bound_name(track.musicbrainz_track_id, "MusicBrainz track id", cut);
    bound_name(track.musicbrainz_album_id, "MusicBrainz album id", cut);
    bound_name(track.disc_subtitle, "disc subtitle", cut);
    bound_list(track.genres, "genre");
    if (auto kept = cut_to_bytes(track.lyrics, kMaxLyricsBytes); kept.size() != track.lyrics.size()) {
        cut.push_back("lyrics");
        track.lyrics.resize(kept.size());
    }
    return cut;
}

}  // namespace orvel::catalogue
