/*
 * Finds library words close to a mistyped search word and rewrites a whole search with them. A
 * rebuild gathers the search tables' terms into one word list and refills the three-character
 * index over it. A look-up decodes the word to code points, stops early if the word is short or
 * already known, gathers candidates with two queries, measures them by edits and keeps the
 * nearest. The rewritten search offers those as alternatives and leaves the remaining words as
 * prefix terms.
 */
#include "catalogue/src/catalogue/spelling.h"

#include "catalogue/src/catalogue/browse.h"

#include <algorithm>
#include <tuple>

namespace orvel::catalogue {
namespace {

// Code points of UTF-8 text, ASCII letters lowered as the search index lowers them; a broken sequence
// counts as one character per byte.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The leading bits of the first byte give the sequence length; a stray continuation byte
        // matches none of them and gets 0.
        std::size_t length = byte < 0x80           ? 1
                             : (byte >> 5) == 0x6  ? 2
                             : (byte >> 4) == 0xE  ? 3
                             : (byte >> 3) == 0x1E ? 4
                                                   : 0;
        // Keeps the payload bits of the first byte; each later byte adds six. For C3 A9 that is 3,
        // then 3 * 64 + 0x29 = 0xE9.
        char32_t point = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) whole = false;
            point = (point << 6) | (next & 0x3F);
        }
        // Steps one byte only, so a good character right after a broken one is still decoded
        // whole.
        if (!whole) {
            out.push_back(byte);
            ++i;
            continue;
        }
        if (point >= 'A' && point <= 'Z') point += 'a' - 'A';
        out.push_back(point);
        i += length;
    }
    return out;
}

// The reverse of the decoding above: 0xE9 becomes C3 A9 again.
std::string utf8(char32_t point) {
    std::string out;
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

// Quotes text as an FTS5 string, doubling inner quotes, so that words such as OR or signs such as
// * are searched for and not read as query syntax.
std::string fts_phrase(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The trigram index's query for words sharing any three-character piece with `word`.
std::string shared_trigrams_query(const std::u32string& word) {
    // The word "form" gives "for" OR "orm". Fewer than three characters would give an empty query,
    // but words that short are turned away before this is called.
    std::string query;
    for (std::size_t i = 0; i + 3 <= word.size(); ++i) {
        if (!query.empty()) query += " OR ";
        query += fts_phrase(utf8(word[i]) + utf8(word[i + 1]) + utf8(word[i + 2]));
    }
    return query;
}

// Whether any search table holds a word that starts with `word`, by the tables' own folding of case and
// accents. Tracks hold their artists' names and album titles too, so they are asked first.
Result<bool> library_has_word(Database& db, std::string_view word) {
    for (const char* table : {"track_search", "artist_search", "album_search"}) {
        // A table name cannot be a bound parameter; these come from the fixed list above.
        auto q = db.query(std::string("SELECT 1 FROM ") + table + " WHERE " + table + " MATCH ?1 LIMIT 1");
        if (!q) return q.error();
        q->bind(1, prefix_term(word));
        auto row = q->step();
        if (!row) return row.error();
        if (row.value()) return true;
    }
    return false;
}

// How many candidates, by shared pieces, are measured by edits.
constexpr int kCandidates = 200;
constexpr int kSameStart = 5000;
constexpr std::size_t kAlternatives = 3;

}  // namespace

// Zero edits, for words under four characters, also switches correction off in
// spelling_alternatives.
int allowed_edits(std::size_t characters) { return characters < 4 ? 0 : characters < 8 ? 1 : 2; }

namespace {

// Edits between two words already decoded to code points.
int points_distance(std::u32string_view a, std::u32string_view b, int most) {
    // Every edit changes the length by at most one, so a gap wider than the limit settles the
    // answer without filling the table.
    auto gap = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (gap > static_cast<std::size_t>(most)) return most + 1;
    // Three rows of the optimal string alignment table.
    std::vector<int> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    // Row zero: building the first j characters of b from nothing takes j insertions.
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = static_cast<int>(i);
        int row_best = current[0];
        for (std::size_t j = 1; j <= b.size(); ++j) {
            int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // Two neighbouring characters exchanged count as one edit, not two: "form" and "from"
            // are 1 apart.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
            row_best = std::min(row_best, current[j]);
        }
        // Later rows cannot get back under the limit. A swap does reach back two rows, but it adds
        // 1, and a substitution in the row between costs no more than that.
        if (row_best > most) return most + 1;
        // The two swaps rotate the rows: before takes the last row, previous the one just filled,
        // and current gets the oldest to overwrite.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    // After the rotation the last filled row is in previous. Any distance over the limit is
    // reported as most + 1.
    return std::min(previous[b.size()], most + 1);
}

}  // namespace

int edit_distance(std::string_view a, std::string_view b, int most) {
    return points_distance(code_points(a), code_points(b), most);
}

// Terms made of digits alone are dropped, so "1999" goes while "90s" stays. Uses add up the
// document counts of the three tables. The 'rebuild' command comes last because it reads the word
// list just filled.
Result<void> rebuild_spelling_index(Database& db) {
    auto r = db.exec(R"sql(
DELETE FROM search_words;
INSERT INTO search_words (word, uses)
    SELECT term, SUM(doc) FROM (
        SELECT term, doc FROM track_search_terms UNION ALL
        SELECT term, doc FROM album_search_terms UNION ALL
        SELECT term, doc FROM artist_search_terms)
    WHERE length(term) >= 3 AND term GLOB '*[^0-9]*'
    GROUP BY term;
INSERT INTO search_word_grams (search_word_grams) VALUES ('rebuild');
)sql");
    if (!r) return wrap_error("failed to index the library's words", r.error());
    return {};
}

// An empty result covers three cases: the word is too short, the library has it already, or
// nothing is near enough.
Result<std::vector<std::string>> spelling_alternatives(Database& db, std::string_view word) {
    std::vector<std::string> alternatives;
    auto points = code_points(word);
    int most = allowed_edits(points.size());
    if (most == 0) return alternatives;
    auto known = library_has_word(db, word);
    if (!known) return known.error();
    if (known.value()) return alternatives;

    // Candidates: words sharing a three-character piece, and (for the short words a swap or a slip
    // leaves with no piece in common) words of the same first character.
    auto length = static_cast<std::int64_t>(points.size());
    // The half-open range from the first character to the next code point, such as "m" to "n",
    // holds the words starting with it, because UTF-8 bytes sort in code point order.
    std::string first = utf8(points[0]);
    std::string after_first = utf8(points[0] + 1);
    std::vector<std::pair<std::string, std::int64_t>> candidates;
    // Takes the query still wrapped in its Result, so a failed preparation is returned here and
    // the callers bind only when it succeeded.
    auto collect = [&](Result<Query> q) -> Result<void> {
        if (!q) return q.error();
        for (;;) {
            auto row = q->step();
            if (!row) return wrap_error("failed to look up words like \"" + std::string(word) + "\"", row.error());
            if (!row.value()) return {};
            candidates.emplace_back(q->text(0), q->int64(1));
        }
    };
    // The length bounds drop words the edit limit would refuse anyway: six characters with one
    // edit allow 5 to 7. Ordering by rank makes the cap keep the best matches.
    auto shared = db.query(
        "SELECT w.word, w.uses FROM search_word_grams g JOIN search_words w ON w.id = g.rowid "
        "WHERE search_word_grams MATCH ?1 AND length(w.word) BETWEEN ?3 AND ?4 ORDER BY g.rank LIMIT ?2");
    if (shared)
        shared->bind(1, shared_trigrams_query(points))
            .bind(2, kCandidates)
            .bind(3, length - most)
            .bind(4, length + most);
    if (auto r = collect(std::move(shared)); !r) return r.error();
    auto same_start = db.query(
        "SELECT word, uses FROM search_words WHERE word >= ?1 AND word < ?2 AND length(word) BETWEEN ?3 AND ?4 "
        "LIMIT ?5");
    if (same_start)
        same_start->bind(1, first)
            .bind(2, after_first)
            .bind(3, length - most)
            .bind(4, length + most)
            .bind(5, kSameStart);
    if (auto r = collect(std::move(same_start)); !r) return r.error();

    // Uses are negated so that a plain ascending sort puts fewer edits first and, among equals,
    // the more used word: (1, -40) comes before (1, -3), and both before (2, -900).
    std::vector<std::tuple<int, std::int64_t, std::string>> close;  // edits, -uses, word
    for (auto& [candidate, uses] : candidates) {
        // The search word is decoded once; each candidate as it comes.
        int edits = points_distance(points, code_points(candidate), most);
        if (edits <= most) close.emplace_back(edits, -uses, std::move(candidate));
    }
    std::sort(close.begin(), close.end());
    for (auto& [edits, uses, candidate] : close) {
        if (alternatives.size() == kAlternatives) break;
        // Both queries can return the same word, which must not take up two places.
        if (std::find(alternatives.begin(), alternatives.end(), candidate) == alternatives.end())
            alternatives.push_back(std::move(candidate));
    }
    return alternatives;
}

// Gives nothing when no word was replaced, which includes text without words. If "green" is known
// and "rivre" is near "river" and "rive", the expression is the prefix term of "green" AND
// ("river" OR "rive").
Result<std::optional<CorrectedSearch>> corrected_search(Database& db, std::string_view text) {
    CorrectedSearch corrected;
    bool changed = false;
    for (const auto& word : search_words(text)) {
        auto alternatives = spelling_alternatives(db, word);
        if (!alternatives) return alternatives.error();
        // FTS5 takes no implicit AND beside a parenthesis.
        if (!corrected.expression.empty()) corrected.expression += " AND ";
        if (!corrected.text.empty()) corrected.text += ' ';
        // Words without alternatives stay as typed and still match as prefixes, whereas
        // replacements are matched as whole words.
        if (alternatives->empty()) {
            corrected.expression += prefix_term(word);
            corrected.text += word;
            continue;
        }
        changed = true;
        corrected.expression += '(';
        for (std::size_t i = 0; i < alternatives->size(); ++i)
            corrected.expression += (i ? std::string(" OR ") : std::string()) + fts_phrase((*alternatives)[i]);
        corrected.expression += ')';
        // The readable text shows just the nearest alternative, although the expression searches
        // for all of them.
        corrected.text += alternatives->front();
    }
    if (!changed) return std::optional<CorrectedSearch>();
    return std::optional<CorrectedSearch>(std::move(corrected));
}

}  // namespace orvel::catalogue
