// Read-only catalogue answers: search, artist, album and track pages, related tracks, lyrics and
// translations. Each returns the JSON reply the page reads, or nothing when the subject is unknown.
#pragma once

#include "catalogue/src/storage/sqlite.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace orvel::catalogue {

using Json = nlohmann::json;

// Related tracks of one closeness (the seed's artists, their partners) that number under this many are
// read whole and sorted; more are read in order of popularity until the answer is full, which a common
// kind of track fills soon.
inline constexpr int kSortedCandidates = 20000;

class CatalogueReader {
public:
    CatalogueReader(Database& db, std::string image_base, int sorted_candidates = kSortedCandidates)
        : db_(db), image_base_(std::move(image_base)), sorted_candidates_(sorted_candidates) {}

    // {tracks, artists, albums} ranked by relevance: an exact title or name first.
    Result<Json> search(const std::string& text);
    // Artist records whose name matches; an exact name first. Empty list when none.
    Result<Json> search_artists(const std::string& name);
    Result<std::optional<Json>> track_item(const std::string& track_id);

    Result<std::optional<Json>> artist_page(const std::string& name);
    Result<std::optional<Json>> album_page(const std::string& album_id);
    Result<std::optional<Json>> track_page(const std::string& track_id);

    // Tracks related to one track ({items}), those in `played` last; nothing when the track is unknown.
    Result<std::optional<Json>> related_tracks(const std::string& track_id,
                                               const std::vector<std::int64_t>& played = {});
    // An opening selection ({items}): popular tracks across the artists, those in `played` last.
    Result<Json> suggestions(const std::vector<std::int64_t>& played = {});

    // {lyrics, isRightToLeft}, by track id, else by exact title and artist text.
    Result<std::optional<Json>> lyrics(const std::string& track_id, const std::string& name, const std::string& artist);
    // The text translated line by line; lines without a stored translation stay as they are.
    Result<std::string> translate(const std::string& text, const std::string& target_lang);

private:
    // Adds to `reply` the matches of one FTS5 expression (an exact title or name, ?2, first), after what
    // it holds and up to each list's length.
    Result<void> search_pass(const std::string& match, std::string_view exact, Json& reply);
    Json track_json(const Query& q) const;
    // Release cards {id, title, artist, cover, type, trackCount, year} of `sql_tail` (FROM ... ORDER BY
    // over `albums al`, binding the artist id as ?1).
    Result<Json> release_cards(const std::string& sql_tail, std::int64_t artist_id);
    Result<Json> tracks_where(const std::string& sql_tail, const std::string& bind_text, std::int64_t bind_number);
    // Track items of `sql`, which binds the seed id (?1), the played ids as a JSON array (?2) and the limit (?3).
    Result<Json> ranked_tracks(const std::string& sql, std::int64_t seed, const std::vector<std::int64_t>& played);

    Database& db_;
    std::string image_base_;
    int sorted_candidates_;
};

std::string format_duration(std::int64_t duration_ms);
// Search text is cut, not refused, beyond these: every prefix term costs a pass over the index, and a
// pasted page of text would hold a database connection for seconds.
inline constexpr std::size_t kLongestSearchText = 256;  // bytes
inline constexpr std::size_t kMostSearchTerms = 16;
// The search text as searched: at most kLongestSearchText bytes, cut at a character boundary.
std::string_view cut_search_text(std::string_view text);
// The words of search text as searched: runs of letters, digits and non-ASCII characters, the first
// kMostSearchTerms.
std::vector<std::string> search_words(std::string_view text);
// A word as an FTS5 prefix term.
std::string prefix_term(std::string_view word);
// The FTS5 expression for free search text: every word (the first kMostSearchTerms) as a quoted prefix
// term; empty when the text holds no word. Quotes and operators in the text stay data.
std::string fts_query(std::string_view text);
// Parses a decimal row id; nothing for anything else.
std::optional<std::int64_t> parse_id(std::string_view text);

}  // namespace orvel::catalogue
