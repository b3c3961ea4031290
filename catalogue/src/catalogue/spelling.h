// Search that forgives a typing slip: "beetles" finds "The Beatles". The words of every title and name
// are kept with a trigram index; when a search finds nothing, each of its words that the library does
// not hold, not even as the start of a word, is replaced by the library's words within one or two edits
// of it. A search that finds anything as typed never takes this path.
#pragma once

#include "catalogue/src/storage/sqlite.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::catalogue {

// Edits a word of this many characters may be away from the word it is taken for: none under 4
// characters (too many words are that close), one up to 7, two from 8.
int allowed_edits(std::size_t characters);

// Edits (insert, delete, substitute, swap of neighbours) between two words, compared by Unicode code
// point; stops counting past `most` and answers most + 1 then.
int edit_distance(std::string_view a, std::string_view b, int most);

// Fills the word list from the search tables; run after they are rebuilt.
Result<void> rebuild_spelling_index(Database& db);

// The library's words (at most three, closest and most used first) that a search word not in the
// library may have meant; empty when it is in the library or nothing is close.
Result<std::vector<std::string>> spelling_alternatives(Database& db, std::string_view word);

struct CorrectedSearch {
    // The FTS5 expression with every misspelt word replaced by its alternatives (`fts_query`'s form
    // otherwise).
    std::string expression;
    // The text with each misspelt word replaced by its closest alternative, for the exact-name match.
    std::string text;
};

// What `text` searches for once its misspelt words are corrected; nothing when no word needed it.
Result<std::optional<CorrectedSearch>> corrected_search(Database& db, std::string_view text);

}  // namespace orvel::catalogue
