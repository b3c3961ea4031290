// bounded_bm25(table, weights...): the full-text tables' ranking, BM25 as SQLite's bm25() scores it
// (same weights, k1 = 1.2, b = 0.75, lower is better), but with each term's rarity estimated from its
// first matches instead of counted over all of them. bm25() reads every row that holds a term to learn
// how common it is, and a common word is in tens of thousands of rows of a large library: that pass
// cost far more than scoring the few matches a search keeps.
#pragma once

#include "common/result.h"

struct sqlite3;

namespace orvel::catalogue {

// Matches of a term counted exactly; past this the count is estimated from how far into the table
// (whose rows are numbered densely) the last of them lies.
inline constexpr int kCountedTermMatches = 2000;

// Registers bounded_bm25 on the connection.
Result<void> register_text_rank(sqlite3* db);

}  // namespace orvel::catalogue
