#include "catalogue/src/catalogue/browse.h"
#include "common/text/ascii.h"

#include "catalogue/src/catalogue/image_address.h"
#include "catalogue/src/catalogue/spelling.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>
#include <tuple>

namespace orvel::catalogue {
namespace {

constexpr int kSearchTracks = 50;
constexpr int kSearchArtists = 20;
constexpr int kSearchAlbums = 20;
constexpr int kRelatedTracks = 20;
constexpr int kArtistPageTracks = 50;

// Column numbers used by track_json: 0 track id, 1 title, 2 artist text, 3 duration, 4 album id, 5
// album title, 6 cover id, 7 gain, 8 peak. The text ends after the album join with a space, so a
// caller may append either WHERE or a further JOIN. search cuts it at the first "FROM", so no
// column expression may contain that word.
const std::string kTrackColumns =
    "SELECT t.id, t.title, t.artist_text, t.duration_ms, al.id, al.title, al.cover_id, t.gain_db, t.peak "
    "FROM tracks t JOIN albums al ON al.id = t.album_id ";

// The best ?3 matches in `table` of the expression in ?1, as (position, score). bounded_bm25
// (text_rank.h) scores every row it is given before ORDER BY can keep the best, and a common word or one typed letter
// matches tens of thousands of tracks. Search rows are numbered most popular first (search_index.h), so only the first
// kScoredMatches matches in row order are scored: all of them for a narrow query, the most popular
// ones for a broad one. Of equal scores the more popular comes first.
constexpr int kScoredMatches = 1000;

std::string best_matches(const std::string& table, const std::string& column_weights) {
    return "SELECT position, score FROM (SELECT rowid AS position, bounded_bm25(" + table + column_weights +
           ") AS score FROM " + table + " WHERE " + table + " MATCH ?1 LIMIT " + std::to_string(kScoredMatches) +
           ") ORDER BY score, position LIMIT ?3";
}

// Artists matching ?1, an exact name (?2) first, at most ?3.
std::string artist_search_sql() {
    return "WITH ranked AS (" + best_matches("artist_search", "") +
           "), "
           "matched AS (SELECT (SELECT artist_id FROM artist_search WHERE rowid = ranked.position) AS id, score, "
           "position FROM ranked), "
           "exact AS (SELECT id, -1000000.0 AS score, NULL AS position FROM artists WHERE name = ?2 COLLATE NOCASE), "
           "hits AS (SELECT id, MIN(score) AS score, position FROM (SELECT * FROM matched UNION ALL SELECT * FROM "
           "exact) GROUP BY id) "
           "SELECT a.id, a.name, a.image_id FROM hits JOIN artists a ON a.id = hits.id ORDER BY hits.score, "
           "hits.position, a.name LIMIT ?3";
}

}  // namespace

std::string format_duration(std::int64_t duration_ms) {
    // Negative durations show as 0:00 and part seconds are dropped: 65999 ms is 65 seconds, shown
    // as "1:05". Minutes are not folded into hours, so 3600000 ms is "60:00".
    auto seconds = duration_ms < 0 ? 0 : duration_ms / 1000;
    auto rest = seconds % 60;
    return std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::string_view cut_search_text(std::string_view text) {
    if (text.size() <= kLongestSearchText) return text;
    // `end` is the first byte left out. Reading text[end] is in range because the text is longer
    // than the limit. With a two-byte character at 255 and 256, text[256] is a continuation byte,
    // so `end` moves to 255 and the whole character goes.
    std::size_t end = kLongestSearchText;
    // Never split a UTF-8 sequence: step back over continuation bytes to the start of the character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // The result views the caller's text, so it must not outlive it.
    return text.substr(0, end);
}

std::vector<std::string> search_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    for (char c : cut_search_text(text)) {
        if (words.size() == kMostSearchTerms) break;
        auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || u >= 0x80)
            word += c;
        else
            flush();
    }
    if (words.size() < kMostSearchTerms) flush();
    return words;
}

std::string prefix_term(std::string_view word) {
    // Words hold only letters and digits, so quoting needs no escaping.
    return '"' + std::string(word) + "\"*";
}

std::string fts_query(std::string_view text) {
    std::string expression;
    for (const auto& word : search_words(text)) {
        if (!expression.empty()) expression += ' ';
        expression += prefix_term(word);
    }
    return expression;
}

std::optional<std::int64_t> parse_id(std::string_view text) {
    std::int64_t value = 0;
    // Eighteen digits reach at most 999999999999999999, which fits in 64 bits, so the parse cannot
    // overflow.
    if (text.empty() || text.size() > 18) return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so "12a" is caught by comparing `end`
    // with the end of the text. It accepts a minus sign, which the check for positive values
    // rejects. It does not skip spaces, which is why callers trim first.
    if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

// `q` must stand on a row whose columns follow kTrackColumns. Gain and peak are left out when
// null, so a reader can tell an unmeasured track from one measured as 0.
Json CatalogueReader::track_json(const Query& q) const {
    auto duration = q.int64(3);
    Json track{
        {"id", std::to_string(q.int64(0))},
        {"name", q.text(1)},
        {"artist", q.text(2)},
        {"album", q.text(5)},
        {"albumId", std::to_string(q.int64(4))},
        {"album_pic", relayed_image_address(image_base_, q.text(6))},
        {"duration_ms", duration},
        {"duration_formatted", format_duration(duration)},
    };
    // Loudness, where measured: the page levels playback with it.
    if (!q.is_null(7)) track["gainDb"] = q.real(7);
    if (!q.is_null(8)) track["peak"] = q.real(8);
    return track;
}

Result<Json> CatalogueReader::tracks_where(const std::string& sql_tail, const std::string& bind_text,
                                           std::int64_t bind_number) {
    auto q = db_.query(kTrackColumns + sql_tail);
    if (!q) return q.error();
    q->bind(1, bind_number);
    if (!bind_text.empty()) q->bind(2, bind_text);
    Json list = Json::array();
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return list;
        list.push_back(track_json(*q));
    }
}

Result<Json> CatalogueReader::search(const std::string& text) {
    Json reply{{"tracks", Json::array()}, {"artists", Json::array()}, {"albums", Json::array()}};
    auto match = fts_query(text);
    auto exact = trimmed(cut_search_text(text));
    if (match.empty()) return reply;
    if (auto r = search_pass(match, exact, reply); !r) return r.error();
    // A match needs every word in one row, so any match means the library holds every word as typed:
    // only a search that found nothing may hold a slip, and only it pays for looking the words up.
    if (!reply["tracks"].empty() || !reply["artists"].empty() || !reply["albums"].empty()) return reply;
    auto corrected = corrected_search(db_, text);
    if (!corrected) return corrected.error();
    if (corrected.value())
        if (auto r = search_pass(corrected.value()->expression, corrected.value()->text, reply); !r) return r.error();
    return reply;
}

namespace {

// Adds `item` to the reply's `list` unless it is there already or the list is full.
void add_hit(Json& reply, const char* list, Json item, std::size_t most) {
    auto& items = reply[list];
    if (items.size() >= most) return;
    for (const auto& held : items)
        if (held["id"] == item["id"]) return;
    items.push_back(std::move(item));
}

}  // namespace

Result<void> CatalogueReader::search_pass(const std::string& match, std::string_view exact, Json& reply) {
    auto tracks = db_.query("WITH ranked AS (" + best_matches("track_search", ", 10.0, 5.0, 2.0") +
                            "), "
                            "matched AS (SELECT (SELECT track_id FROM track_search WHERE rowid = ranked.position) AS "
                            "id, score FROM ranked), "
                            "exact AS (SELECT id, -1000000.0 AS score FROM tracks WHERE title = ?2 COLLATE NOCASE "
                            "ORDER BY popularity DESC, id LIMIT ?3), "
                            "hits AS (SELECT id, MIN(score) AS score FROM (SELECT * FROM matched UNION ALL SELECT * "
                            "FROM exact) GROUP BY id) " +
                            kTrackColumns.substr(0, kTrackColumns.find("FROM")) +
                            "FROM hits JOIN tracks t ON t.id = hits.id JOIN albums al ON al.id = t.album_id "
                            "ORDER BY hits.score, t.popularity DESC, t.id LIMIT ?3");
    if (!tracks) return tracks.error();
    tracks->bind(1, match).bind(2, exact).bind(3, kSearchTracks);
    for (;;) {
        auto row = tracks->step();
        if (!row) return wrap_error("failed to search tracks", row.error());
        if (!row.value()) break;
        add_hit(reply, "tracks", track_json(*tracks), kSearchTracks);
    }

    auto artists = db_.query(artist_search_sql());
    if (!artists) return artists.error();
    artists->bind(1, match).bind(2, exact).bind(3, kSearchArtists);
    for (;;) {
        auto row = artists->step();
        if (!row) return wrap_error("failed to search artists", row.error());
        if (!row.value()) break;
        add_hit(reply, "artists",
                {{"id", std::to_string(artists->int64(0))},
                 {"name", artists->text(1)},
                 {"picture", relayed_image_address(image_base_, artists->text(2))}},
                kSearchArtists);
    }

    auto albums = db_.query(
        "WITH ranked AS (" + best_matches("album_search", ", 5.0, 2.0") +
        "), "
        "matched AS (SELECT (SELECT album_id FROM album_search WHERE rowid = ranked.position) AS id, score, position "
        "FROM ranked), "
        "exact AS (SELECT id, -1000000.0 AS score, NULL AS position FROM albums WHERE title = ?2 COLLATE NOCASE "
        "          ORDER BY year DESC, id LIMIT ?3), "
        "hits AS (SELECT id, MIN(score) AS score, position FROM (SELECT * FROM matched UNION ALL SELECT * FROM exact) "
        "GROUP BY id) "
        "SELECT al.id, al.title, al.artist_text, al.year, al.cover_id, CASE WHEN al.compilation THEN 'compilation' "
        "ELSE al.kind END FROM hits JOIN albums al ON "
        "al.id = "
        "hits.id "
        "ORDER BY hits.score, hits.position, al.year DESC, al.id LIMIT ?3");
    if (!albums) return albums.error();
    albums->bind(1, match).bind(2, exact).bind(3, kSearchAlbums);
    for (;;) {
        auto row = albums->step();
        if (!row) return wrap_error("failed to search albums", row.error());
        if (!row.value()) break;
        Json album{{"id", std::to_string(albums->int64(0))},
                   {"title", albums->text(1)},
                   {"artist", albums->text(2)},
                   {"cover", relayed_image_address(image_base_, albums->text(4))},
                   {"type", albums->text(5)}};
        if (!albums->is_null(3)) album["year"] = albums->int64(3);
        add_hit(reply, "albums", std::move(album), kSearchAlbums);
    }
    return {};
}

Result<Json> CatalogueReader::search_artists(const std::string& name) {
    Json list = Json::array();
    auto match = fts_query(name);
    auto exact = trimmed(cut_search_text(name));
    if (match.empty()) return list;
    auto q = db_.query(artist_search_sql());
    if (!q) return q.error();
    q->bind(1, match).bind(2, exact).bind(3, 10);
    for (;;) {
        auto row = q->step();
        if (!row) return wrap_error("failed to search artists", row.error());
        if (!row.value()) return list;
        // Callers pass this through their own image address helper, which takes image host addresses.
        list.push_back({{"id", std::to_string(q->int64(0))},
                        {"name", q->text(1)},
                        {"picture", image_host_address(image_base_, q->text(2))}});
    }
}

Result<std::optional<Json>> CatalogueReader::track_item(const std::string& track_id) {
    auto id = parse_id(trimmed(track_id));
    if (!id) return std::optional<Json>();
    auto list = tracks_where("WHERE t.id = ?1", "", *id);
    if (!list) return list.error();
    if (list->empty()) return std::optional<Json>();
    auto item = list.value()[0];
    item["videoId"] = item["id"];
    item["title"] = item["name"];
    return std::optional<Json>(Json::array({item}));
}

Result<std::optional<Json>> CatalogueReader::artist_page(const std::string& name) {
    auto q = db_.query("SELECT id, name, image_id, biography FROM artists WHERE name = ?1 COLLATE NOCASE");
    if (!q) return q.error();
    q->bind(1, trimmed(name));
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<Json>();
    std::int64_t artist_id = q->int64(0);
    Json artist{{"id", std::to_string(artist_id)}, {"name", q->text(1)}};
    if (!q->is_null(2)) artist["picture"] = relayed_image_address(image_base_, q->text(2));
    if (!q->is_null(3)) artist["biography"] = q->text(3);

    // The page shows the most popular few; an artist with thousands of tracks is not sent them all.
    auto tracks = tracks_where(
        "JOIN track_artists ta ON ta.track_id = t.id WHERE ta.artist_id = ?1 ORDER BY t.popularity DESC, t.id "
        "LIMIT " +
            std::to_string(kArtistPageTracks),
        "", artist_id);
    if (!tracks) return tracks.error();
    auto count = db_.query("SELECT COUNT(*) FROM track_artists WHERE artist_id = ?1");
    if (!count) return count.error();
    count->bind(1, artist_id);
    if (auto counted = count->step(); !counted) return counted.error();
    artist["trackCount"] = count->int64(0);

    // The artist's own releases, then those of others that feature them (compilations, guest spots).
    auto albums = release_cards(
        "FROM albums al JOIN album_artists aa ON aa.album_id = al.id WHERE aa.artist_id = ?1 "
        "ORDER BY al.year DESC, al.id",
        artist_id);
    if (!albums) return albums.error();
    auto appears_on = release_cards(
        "FROM albums al WHERE al.id IN (SELECT t.album_id FROM track_artists ta JOIN tracks t ON t.id = ta.track_id "
        "WHERE ta.artist_id = ?1) AND NOT EXISTS (SELECT 1 FROM album_artists aa WHERE aa.album_id = al.id AND "
        "aa.artist_id = ?1) ORDER BY al.year DESC, al.id",
        artist_id);
    if (!appears_on) return appears_on.error();
    return std::optional<Json>(Json{
        {"artist", artist}, {"tracks", tracks.value()}, {"albums", albums.value()}, {"appearsOn", appears_on.value()}});
}

Result<Json> CatalogueReader::release_cards(const std::string& sql_tail, std::int64_t artist_id) {
    auto q = db_.query(
        "SELECT al.id, al.title, al.artist_text, al.year, al.cover_id, "
        "       CASE WHEN al.compilation THEN 'compilation' ELSE al.kind END, "
        "       (SELECT COUNT(*) FROM tracks t WHERE t.album_id = al.id) " +
        sql_tail);
    if (!q) return q.error();
    q->bind(1, artist_id);
    Json albums = Json::array();
    for (;;) {
        auto r = q->step();
        if (!r) return r.error();
        if (!r.value()) return albums;
        Json album{{"id", std::to_string(q->int64(0))},
                   {"title", q->text(1)},
                   {"artist", q->text(2)},
                   {"cover", relayed_image_address(image_base_, q->text(4))},
                   {"type", q->text(5)},
                   {"trackCount", q->int64(6)}};
        if (!q->is_null(3)) album["year"] = q->int64(3);
        albums.push_back(std::move(album));
    }
}

Result<std::optional<Json>> CatalogueReader::album_page(const std::string& album_id) {
    auto id = parse_id(trimmed(album_id));
    if (!id) return std::optional<Json>();
    auto q = db_.query(
        "SELECT id, title, artist_text, year, cover_id, CASE WHEN compilation THEN 'compilation' ELSE kind END FROM "
        "albums WHERE id = ?1");
    if (!q) return q.error();
    q->bind(1, *id);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<Json>();
    Json album{{"id", std::to_string(q->int64(0))},
               {"album", q->text(1)},
               {"artist", q->text(2)},
               {"cover", relayed_image_address(image_base_, q->text(4))},
               {"type", q->text(5)}};
    if (!q->is_null(3)) album["year"] = q->int64(3);
    auto tracks = tracks_where("WHERE t.album_id = ?1 ORDER BY t.disc_number, t.track_number, t.id", "", *id);
    if (!tracks) return tracks.error();
    // Each track's disc, in the same order, for the page's disc headings.
    auto discs = db_.query(
        "SELECT disc_number, disc_subtitle FROM tracks t WHERE t.album_id = ?1 ORDER BY t.disc_number, "
        "t.track_number, t.id");
    if (!discs) return discs.error();
    discs->bind(1, *id);
    for (auto& track : tracks.value()) {
        auto disc = discs->step();
        if (!disc) return disc.error();
        if (!disc.value()) break;
        track["disc"] = discs->int64(0);
        track["discSubtitle"] = discs->text(1);
    }
    album["tracks"] = tracks.value();
    return std::optional<Json>(album);
}

Result<std::optional<Json>> CatalogueReader::track_page(const std::string& track_id) {
    auto id = parse_id(trimmed(track_id));
    if (!id) return std::optional<Json>();
    auto list = tracks_where("WHERE t.id = ?1", "", *id);
    if (!list) return list.error();
    if (list->empty()) return std::optional<Json>();
    return std::optional<Json>(list.value()[0]);
}

namespace {

// The played ids as a JSON array text, for json_each in the ranking queries.
std::string id_array(const std::vector<std::int64_t>& ids) {
    // {3, 7} becomes "[3,7]". An empty list becomes "[]", from which json_each yields no rows, so
    // no track counts as played. One text parameter carries a list of whatever length without
    // changing the SQL.
    std::string text = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) text += (i ? "," : "") + std::to_string(ids[i]);
    return text + "]";
}

}  // namespace

Result<Json> CatalogueReader::ranked_tracks(const std::string& sql, std::int64_t seed,
                                            const std::vector<std::int64_t>& played) {
    auto q = db_.query(sql);
    if (!q) return q.error();
    q->bind(1, seed).bind(2, id_array(played)).bind(3, static_cast<std::int64_t>(kRelatedTracks));
    Json items = Json::array();
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return items;
        items.push_back(track_json(*q));
    }
}

namespace {

// How close a track `t` is to the seed ?1: 0 for a track of the seed's artists (?4, a JSON array),
// 1 of artists who share a release or a track with them (?5), 2 of the seed's genre (?6), 3 for any
// other. ("+" keeps SQLite from probing the track once per listed artist: it reads the track's few.)
const std::string kCloseness =
    "CASE WHEN EXISTS (SELECT 1 FROM track_artists ta WHERE ta.track_id = t.id AND +ta.artist_id IN (SELECT value "
    "FROM json_each(?4))) THEN 0 "
    "     WHEN EXISTS (SELECT 1 FROM track_artists ta WHERE ta.track_id = t.id AND +ta.artist_id IN (SELECT value "
    "FROM json_each(?5))) THEN 1 "
    "     WHEN ?6 <> '' AND t.genre = ?6 COLLATE NOCASE THEN 2 "
    "     ELSE 3 END";
const std::string kUnplayed = " AND t.id != ?1 AND t.id NOT IN (SELECT value FROM json_each(?2)) ";

struct RelatedCandidate {
    bool played;
    std::int64_t closeness;
    std::int64_t popularity;
    std::int64_t id;
};

struct Seed {
    std::string artists, partners, genre;  // JSON arrays of artist ids, and the genre
};

Result<Seed> seed_of(Database& db, std::int64_t id) {
    auto q = db.query(
        "SELECT (SELECT json_group_array(artist_id) FROM track_artists WHERE track_id = ?1), "
        "       (SELECT json_group_array(artist_id) FROM ("
        "            SELECT aa2.artist_id FROM album_artists aa1 JOIN album_artists aa2 ON aa2.album_id = aa1.album_id "
        "            JOIN track_artists s ON s.artist_id = aa1.artist_id WHERE s.track_id = ?1 "
        "            UNION SELECT ta2.artist_id FROM track_artists s JOIN track_artists ta1 ON ta1.artist_id = "
        "s.artist_id "
        "            JOIN track_artists ta2 ON ta2.track_id = ta1.track_id WHERE s.track_id = ?1)), "
        "       genre FROM tracks WHERE id = ?1");
    if (!q) return q.error();
    q->bind(1, id);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return make_error("no track " + std::to_string(id));
    return Seed{q->text(0), q->text(1), q->text(2)};
}

// Runs `sql` with the seed's bindings and adds the first kRelatedTracks tracks of its (id, popularity)
// rows that are not candidates yet, as candidates of `closeness` (or, with a third column, of the
// closeness it gives).
Result<void> add_candidates(Database& db, const std::string& sql, std::int64_t seed_id, const Seed& seed,
                            const std::string& played, int closeness, bool late, std::vector<RelatedCandidate>& out) {
    auto q = db.query(sql);
    if (!q) return q.error();
    q->bind(1, seed_id).bind(2, played).bind(3, kRelatedTracks).bind(4, seed.artists).bind(5, seed.partners);
    q->bind(6, seed.genre);
    auto first = out.size();
    for (int added = 0; added < kRelatedTracks;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return {};
        auto id = q->int64(0);
        // An artists' list names a track once per artist of it.
        if (std::any_of(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                        [&](const RelatedCandidate& c) { return c.id == id; }))
            continue;
        out.push_back({late, late ? q->int64(2) : closeness, q->int64(1), id});
        ++added;
    }
    return {};
}

Result<std::int64_t> count_at_most(Database& db, const std::string& rows, const Seed& seed, int most) {
    auto q = db.query("SELECT COUNT(*) FROM (" + rows + " LIMIT ?6)");
    if (!q) return q.error();
    q->bind(4, seed.artists).bind(5, seed.partners).bind(6, most);
    auto row = q->step();
    if (!row) return row.error();
    return q->int64(0);
}

}  // namespace

// Most related first: tracks of the seed's own artists, then of artists who share a release or a
// track with them, then of the seed's genre, then the most popular. Tracks already played (`played`)
// go last, so a listener is shown something new before anything they know. Each closeness is read on
// its own, only as far as its best unplayed kRelatedTracks, so that no request ranks the library.
Result<std::optional<Json>> CatalogueReader::related_tracks(const std::string& track_id,
                                                            const std::vector<std::int64_t>& played) {
    auto id = parse_id(trimmed(track_id));
    if (!id) return std::optional<Json>();
    auto found = tracks_where("WHERE t.id = ?1", "", *id);
    if (!found) return found.error();
    if (found->empty()) return std::optional<Json>();
    auto seed = seed_of(db_, *id);
    if (!seed) return seed.error();
    auto played_text = id_array(played);

    std::vector<RelatedCandidate> candidates;
    auto add = [&](const std::string& sql, int closeness, bool late = false) {
        return add_candidates(db_, sql, *id, seed.value(), played_text, closeness, late, candidates);
    };
    auto of_closeness = [](int c) { return " AND " + kCloseness + " = " + std::to_string(c) + " "; };
    const std::string by_popularity = "ORDER BY t.popularity DESC, t.id LIMIT ?3";
    const std::string in_popularity_order = "SELECT t.id, t.popularity FROM tracks t WHERE 1" + kUnplayed;
    // The seed's artists' tracks, and those of partners without a seed artist (a track without one
    // that has a partner's name is the partners' closeness), from their artists' lists by popularity
    // (the list sorted first: "LIMIT -1" keeps the test of each track from being done before the sort).
    const std::string none_of_the_seeds =
        " AND NOT EXISTS (SELECT 1 FROM track_artists ta WHERE ta.track_id = t.id AND +ta.artist_id IN (SELECT value "
        "FROM json_each(?4)))";
    const std::tuple<int, std::string, std::string> by_artists[] = {
        {0, "artist_id IN (SELECT value FROM json_each(?4))", ""},
        {1, "artist_id IN (SELECT value FROM json_each(?5)) AND artist_id NOT IN (SELECT value FROM json_each(?4))",
         none_of_the_seeds},
    };
    for (const auto& [closeness, artists, test] : by_artists) {
        auto count =
            count_at_most(db_, "SELECT 1 FROM artist_track_order WHERE " + artists, seed.value(), sorted_candidates_);
        if (!count) return count.error();
        auto sql = count.value() < sorted_candidates_
                       ? "SELECT t.id, t.popularity FROM (SELECT track_id AS id, popularity FROM artist_track_order "
                         "WHERE " +
                             artists + " ORDER BY popularity DESC, track_id LIMIT -1) t WHERE 1" + kUnplayed + test
                       : in_popularity_order + of_closeness(closeness) + by_popularity;
        if (auto r = add(sql, closeness); !r) return r.error();
    }
    // Tracks of one genre by popularity have their own index.
    if (!seed->genre.empty())
        if (auto r = add("SELECT t.id, t.popularity FROM tracks t WHERE t.genre = ?6 COLLATE NOCASE" + kUnplayed +
                             of_closeness(2) + by_popularity,
                         2);
            !r)
            return r.error();
    if (auto r = add(in_popularity_order + of_closeness(3) + by_popularity, 3); !r) return r.error();
    if (auto r = add("SELECT t.id, t.popularity, " + kCloseness +
                         " FROM tracks t WHERE t.id IN (SELECT value FROM json_each(?2)) AND t.id != ?1",
                     0, true);
        !r)
        return r.error();

    std::sort(candidates.begin(), candidates.end(), [](const RelatedCandidate& a, const RelatedCandidate& b) {
        return std::tie(a.played, a.closeness, b.popularity, a.id) <
               std::tie(b.played, b.closeness, a.popularity, b.id);
    });
    if (candidates.size() > static_cast<std::size_t>(kRelatedTracks)) candidates.resize(kRelatedTracks);
    Json items = Json::array();
    for (const auto& candidate : candidates) {
        auto track = tracks_where("WHERE t.id = ?1", "", candidate.id);
        if (!track) return track.error();
        for (auto& item : track.value()) items.push_back(std::move(item));
    }
    return std::optional<Json>(Json{{"items", items}});
}

// An opening selection: the most popular tracks, taking each artist's best before anyone's second,
// so that a first look shows the range of the catalogue; played tracks last. The turns are kept in
// suggestion_order (suggestion_order.h), whose key is the order shown.
Result<Json> CatalogueReader::suggestions(const std::vector<std::int64_t>& played) {
    auto items = ranked_tracks(
        "WITH played AS (SELECT value AS id FROM json_each(?2)), "
        "fresh AS (SELECT track_id, turn, popularity FROM suggestion_order WHERE track_id NOT IN played "
        "          ORDER BY turn, popularity DESC, track_id LIMIT ?3), "
        "known AS (SELECT track_id, turn, popularity FROM suggestion_order WHERE track_id IN played), "
        "chosen AS (SELECT 0 AS late, * FROM fresh UNION ALL SELECT 1, * FROM known) " +
            kTrackColumns +
            "JOIN chosen c ON c.track_id = t.id "
            "ORDER BY c.late, c.turn, c.popularity DESC, c.track_id LIMIT ?3",
        0, played);
    if (!items) return items.error();
    return Json{{"items", items.value()}};
}

Result<std::optional<Json>> CatalogueReader::lyrics(const std::string& track_id, const std::string& name,
                                                    const std::string& artist) {
    std::optional<std::int64_t> id = parse_id(trimmed(track_id));
    if (!id && !trimmed(name).empty()) {
        auto q = db_.query(
            "SELECT id FROM tracks WHERE title = ?1 COLLATE NOCASE AND artist_text = ?2 COLLATE NOCASE ORDER BY id "
            "LIMIT 1");
        if (!q) return q.error();
        q->bind(1, trimmed(name)).bind(2, trimmed(artist));
        auto row = q->step();
        if (!row) return row.error();
        if (row.value()) id = q->int64(0);
    }
    if (!id) return std::optional<Json>();
    auto q = db_.query("SELECT body, right_to_left, language FROM lyrics WHERE track_id = ?1");
    if (!q) return q.error();
    q->bind(1, *id);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value() || q->text(0).empty()) return std::optional<Json>();
    Json reply{{"lyrics", q->text(0)}, {"isRightToLeft", q->int64(1) != 0}};
    // ISO 639-3, as the page's language identifier names languages.
    if (!q->is_null(2)) reply["language"] = q->text(2);
    return std::optional<Json>(reply);
}

Result<std::string> CatalogueReader::translate(const std::string& text, const std::string& target_lang) {
    auto q = db_.query("SELECT translated FROM translations WHERE source = ?1 AND lang = ?2");
    if (!q) return q.error();
    std::string out;
    std::size_t start = 0;
    for (bool first = true;; first = false) {
        auto end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!first) out += '\n';
        std::string translated = line;
        if (auto key = trimmed(line); !key.empty()) {
            q->bind(1, key).bind(2, target_lang);
            auto row = q->step();
            if (!row) return row.error();
            if (row.value()) translated = q->text(0);
            q->reset();
        }
        out += translated;
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

}  // namespace orvel::catalogue
