/*
 * Scores full-text matches for ranking, as an FTS5 auxiliary function that runs once per row. The
 * first row of a query pays for the statistics: the mean row length and, for each phrase, a rarity
 * taken from a bounded count of its matches. FTS5 keeps these as auxiliary data, so later rows
 * only add up their own occurrences. Registration must be repeated on each connection.
 */
#include "catalogue/src/storage/text_rank.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::catalogue {
namespace {

// Limits what repetition can add: however often a phrase occurs, its share of the score stays
// below kK1 + 1 = 2.2 times its rarity.
constexpr double kK1 = 1.2;
// How strongly row length counts: 0 would ignore it, 1 would scale fully with it.
constexpr double kB = 0.75;

// What one query's scoring needs for every row: each term's weight by rarity and the mean row length.
struct QueryStatistics {
    std::vector<double> rarity;  // BM25's idf, per phrase of the expression
    double mean_tokens = 1.0;
    std::vector<double> frequency;  // scratch: weighted occurrences of each phrase in the current row
};

struct MatchCount {
    const Fts5ExtensionApi* api;
    std::int64_t rows = 0;
    std::int64_t last_rowid = 0;
};

// FTS5 visits a phrase's matches in rowid order, so last_rowid ends up as the furthest one
// reached. SQLITE_DONE stops the walk early without making xQueryPhrase report an error.
int count_match(const Fts5ExtensionApi* api, Fts5Context* context, void* data) {
    auto* count = static_cast<MatchCount*>(data);
    ++count->rows;
    count->last_rowid = api->xRowid(context);
    return count->rows >= kCountedTermMatches ? SQLITE_DONE : SQLITE_OK;
}

// Rows holding the phrase: counted up to kCountedTermMatches, then scaled by the share of the table
// those first matches spanned.
Result<double> matching_rows(const Fts5ExtensionApi* api, Fts5Context* context, int phrase, std::int64_t table_rows) {
    MatchCount count{api};
    if (int rc = api->xQueryPhrase(context, phrase, &count, count_match); rc != SQLITE_OK)
        return make_error(std::string("failed to count the matches of a term: ") + sqlite3_errstr(rc));
    // Below the limit the count is exact. A last rowid of zero or less gives no span to scale by,
    // so the plain count stands.
    if (count.rows < kCountedTermMatches || count.last_rowid <= 0) return static_cast<double>(count.rows);
    // With 2000 matches ending at rowid 50,000 in a table of 1,000,000 rows, the estimate is 2000
    // * 1,000,000 / 50,000 = 40,000.
    double estimate = static_cast<double>(count.rows) * static_cast<double>(table_rows) / count.last_rowid;
    // The cap keeps the estimate within the row count, so the logarithm in query_statistics gets a
    // positive argument.
    return std::min(estimate, static_cast<double>(table_rows));
}

Result<std::unique_ptr<QueryStatistics>> query_statistics(const Fts5ExtensionApi* api, Fts5Context* context) {
    sqlite3_int64 rows = 0, tokens = 0;
    if (int rc = api->xRowCount(context, &rows); rc != SQLITE_OK) return make_error(sqlite3_errstr(rc));
    // Column -1 asks for the tokens of all columns together, matching the row length that
    // bounded_bm25 reads.
    if (int rc = api->xColumnTotalSize(context, -1, &tokens); rc != SQLITE_OK) return make_error(sqlite3_errstr(rc));
    auto stats = std::make_unique<QueryStatistics>();
    stats->mean_tokens = rows > 0 ? static_cast<double>(tokens) / static_cast<double>(rows) : 1.0;
    int phrases = api->xPhraseCount(context);
    stats->frequency.assign(static_cast<std::size_t>(phrases), 0.0);
    for (int phrase = 0; phrase < phrases; ++phrase) {
        auto hits = matching_rows(api, context, phrase, rows);
        if (!hits) return hits.error();
        // As bm25(): a term in over half the rows would weigh below zero; it weighs next to nothing.
        double rarity = std::log((static_cast<double>(rows) - hits.value() + 0.5) / (hits.value() + 0.5));
        // Of 1,000,000 rows, 40,000 hits give ln(960,000.5 / 40,000.5), about 3.18; 600,000 hits
        // give a negative logarithm and so 1e-6.
        stats->rarity.push_back(rarity <= 0.0 ? 1e-6 : rarity);
    }
    return stats;
}

void bounded_bm25(const Fts5ExtensionApi* api, Fts5Context* context, sqlite3_context* result, int argc,
                  sqlite3_value** argv) {
    auto* stats = static_cast<QueryStatistics*>(api->xGetAuxdata(context, 0));
    if (!stats) {
        auto made = query_statistics(api, context);
        if (!made) {
            sqlite3_result_error(result, made.error().message.c_str(), -1);
            return;
        }
        // Ownership passes to FTS5, which runs the deleter when the query ends, and also when
        // xSetAuxdata fails, so the error path must not delete again.
        stats = made.value().release();
        if (int rc = api->xSetAuxdata(context, stats, [](void* p) { delete static_cast<QueryStatistics*>(p); });
            rc != SQLITE_OK) {
            sqlite3_result_error_code(result, rc);
            return;
        }
    }
    // The scratch vector still holds the previous row's occurrences.
    std::fill(stats->frequency.begin(), stats->frequency.end(), 0.0);
    int instances = 0;
    if (int rc = api->xInstCount(context, &instances); rc != SQLITE_OK) return sqlite3_result_error_code(result, rc);
    for (int i = 0; i < instances; ++i) {
        int phrase = 0, column = 0, offset = 0;
        if (int rc = api->xInst(context, i, &phrase, &column, &offset); rc != SQLITE_OK)
            return sqlite3_result_error_code(result, rc);
        // argv holds only the weights, without the table name, so it is indexed by column; columns
        // beyond those given weigh 1.0.
        double weight = column < argc ? sqlite3_value_double(argv[column]) : 1.0;
        stats->frequency[static_cast<std::size_t>(phrase)] += weight;
    }
    int tokens = 0;
    if (int rc = api->xColumnSize(context, -1, &tokens); rc != SQLITE_OK) return sqlite3_result_error_code(result, rc);
    // A row of mean length gets 1.2, one twice as long 1.2 * (0.25 + 1.5) = 2.1. A single
    // occurrence at weight 1 then earns 2.2 / 2.2 = 1 or 2.2 / 3.1, about 0.71, times the rarity.
    double length_factor = kK1 * (1.0 - kB + kB * static_cast<double>(tokens) / stats->mean_tokens);
    double score = 0.0;
    for (std::size_t phrase = 0; phrase < stats->rarity.size(); ++phrase) {
        double f = stats->frequency[phrase];
        score += stats->rarity[phrase] * (f * (kK1 + 1.0)) / (f + length_factor);
    }
    // Negated so that an ascending ORDER BY puts the best match first.
    sqlite3_result_double(result, -score);
}

Result<fts5_api*> fts5_of(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK)
        return make_error(std::string("failed to reach the full-text engine: ") + sqlite3_errmsg(db));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(stmt, sqlite3_finalize);
    fts5_api* api = nullptr;
    // FTS5 hands out its API by writing through this pointer when the statement is stepped. The
    // type name must match exactly, or api stays null.
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(stmt);
    if (!api) return make_error("failed to reach the full-text engine: no fts5 API");
    return api;
}

}  // namespace

Result<void> register_text_rank(sqlite3* db) {
    auto api = fts5_of(db);
    if (!api) return api.error();
    if (int rc = api.value()->xCreateFunction(api.value(), "bounded_bm25", nullptr, bounded_bm25, nullptr);
        rc != SQLITE_OK)
        return make_error(std::string("failed to register bounded_bm25: ") + sqlite3_errstr(rc));
    return {};
}

}  // namespace orvel::catalogue
