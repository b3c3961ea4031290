// Bounds on what one imported file may bring into the catalogue. A tag may hold anything (a title of
// 100 MB, a million artists); the catalogue keeps the file with such fields cut to a size that every
// answer and page can carry, and the import says which were cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::catalogue {

struct ImportedTrack;

inline constexpr std::size_t kMaxNameChars = 300;                 // title, artist, album, album artist, genre
inline constexpr std::size_t kMaxArtists = 32;                    // names in one track's artist tags
inline constexpr std::size_t kMaxLyricsBytes = 256 * 1024;        // timed or plain lyrics
inline constexpr std::size_t kMaxPictureBytes = 8 * 1024 * 1024;  // an embedded or beside picture file
inline constexpr long kMaxPicturePixels = 8000L * 8000L;          // its width times height

// The longest start of `text` with at most `max_chars` characters (UTF-8 code points); never ends
// inside a character. Bytes that start no character count as one each.
std::string_view cut_to_chars(std::string_view text, std::size_t max_chars);
// The longest start of `text` of at most `max_bytes` bytes that does not end inside a character.
std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes);

// Cuts the fields of `track` that exceed their bounds; answers the names of those cut ("title",
// "artists" when a list had too many, "artist" when a name was too long, "lyrics"...).
std::vector<std::string> bound_fields(ImportedTrack& track);

}  // namespace orvel::catalogue
