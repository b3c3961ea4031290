/*
 * Reads the library's lists of artists, releases and genres a page at a time, with their totals,
 * and records plays. A page continues after the key of the last row seen instead of at an offset,
 * and asks for one row beyond the limit to learn whether more follow. Release queries are put
 * together from shared pieces (columns, source, filter, position) whose parameter numbers have to
 * agree with the binding helpers. Depending on the filter and order, releases are walked in index
 * order, read whole from a small set and sorted, or taken year by year. Totals come from stored
 * counts where one fits the filter, and those are as fresh as the last index rebuild.
 */
#include "catalogue/src/catalogue/library_lists.h"

#include <cmath>

namespace orvel::catalogue {
namespace {

// Keeps a NULL column apart from an empty text.
std::optional<std::string> optional_text(const Query& q, int column) {
    if (q.is_null(column)) return std::nullopt;
    return q.text(column);
}

// Parameters of every release list: ?1 genre, ?2 first year, ?3 last year, ?4 kind, ?5 the key's
// title, ?6 artist, ?7 number (year, date added or plays), ?8 id, ?9 the page size (always used, so
// every lower number may be bound).
std::string filter_sql(const AlbumFilter& filter, bool genre_in_from) {
    // Each piece starts with " AND", so it can only follow a WHERE that already holds a condition,
    // which from_sql provides.
    std::string sql;
    if (filter.genre_id && !genre_in_from)
        sql += " AND EXISTS (SELECT 1 FROM album_genres ag WHERE ag.album_id = al.id AND ag.genre_id = ?1)";
    if (filter.year_from) sql += " AND al.year_key >= ?2 AND al.year_key > 0";
    // A release without a year has year_key 0, which would pass "up to 1990" if zero were not
    // ruled out here.
    if (filter.year_to) sql += " AND al.year_key <= ?3 AND al.year_key > 0";
    // A compilation counts as nothing else: an EP flagged as one is listed under compilations and
    // not under EPs. That case uses no ?4, and bind_filter leaves it unbound to match.
    if (filter.type)
        sql += *filter.type == ReleaseType::compilation ? " AND al.compilation = 1"
                                                        : " AND al.compilation = 0 AND al.kind = ?4";
    return sql;
}

// A genre that few releases carry is read from its own index and sorted, instead of walking the
// order's index past every release of other genres: the walk costs (page size x releases / genre's
// releases) rows, the sort the genre's releases.
Result<bool> drive_from_genre(Database& db, const AlbumFilter& filter, int limit) {
    if (!filter.genre_id) return false;
    // MAX(id) stands in for the number of releases without counting them; gaps in the ids make it
    // an overestimate.
    auto q = db.query("SELECT (SELECT album_count FROM genres WHERE id = ?1), (SELECT MAX(id) FROM albums)");
    if (!q) return q.error();
    q->bind(1, *filter.genre_id);
    if (auto row = q->step(); !row) return row.error();
    auto in_genre = static_cast<double>(q->int64(0));
    auto releases = static_cast<double>(q->int64(1));
    // This is genre < limit x releases / genre, multiplied out. With a limit of 50 and 100000
    // releases the bound is 5000000: a genre of 2000 releases (4000000) is read whole, one of 2500
    // (6250000) is not. Pages under 20 are weighed as 20.
    return in_genre * in_genre < static_cast<double>(std::max(limit, 20)) * releases;
}

// album_entry reads these columns by position, 0 to 13, so a change here has to be made there too.
// Genre names are joined with the unit separator, char(31), because a name may itself hold a
// comma.
const std::string kAlbumColumns =
    "SELECT al.id, al.title, al.artist_text, al.year, al.cover_id, "
    "CASE WHEN al.compilation THEN 'compilation' ELSE al.kind END, "
    "(SELECT COUNT(*) FROM tracks t WHERE t.album_id = al.id), "
    "(SELECT group_concat(name, char(31)) FROM (SELECT g.name FROM album_genres ag JOIN genres g ON g.id = "
    "ag.genre_id WHERE ag.album_id = al.id ORDER BY g.name)), "
    "al.musicbrainz_id, al.title_key, al.artist_key, al.year_key, al.added_at, al.play_count ";

AlbumEntry album_entry(const Query& q) {
    AlbumEntry entry;
    entry.id = q.int64(0);
    entry.title = q.text(1);
    entry.artist = q.text(2);
    if (!q.is_null(3)) entry.year = q.int64(3);
    entry.cover_id = optional_text(q, 4);
    entry.type = q.text(5);
    entry.track_count = q.int64(6);
    auto genres = q.text(7);
    // "Rock", separator, "Soul" is cut at 4, then read from 5 to the end, where no further
    // separator stops the loop. An empty text gives no genres.
    for (std::size_t start = 0; !genres.empty() && start <= genres.size();) {
        auto end = genres.find('\x1f', start);
        entry.genres.push_back(genres.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    entry.musicbrainz_id = optional_text(q, 8);
    // The key carries the values of every order, so an entry from any list can serve as the place
    // to continue from.
    entry.key = {q.text(9), q.text(10), q.int64(11), q.int64(12), q.int64(13), entry.id};
    return entry;
}

// The conditions follow those in filter_sql; the genre is bound in either case, since ?1 stands in
// the FROM part or in the filter.
void bind_filter(Query& q, const AlbumFilter& filter) {
    if (filter.genre_id) q.bind(1, *filter.genre_id);
    if (filter.year_from) q.bind(2, *filter.year_from);
    if (filter.year_to) q.bind(3, *filter.year_to);
    if (filter.type && *filter.type != ReleaseType::compilation) q.bind(4, release_type_name(*filter.type));
}

// ?7 is left to the caller, because its meaning changes with the order.
void bind_key(Query& q, const AlbumKey& key) { q.bind(5, key.title_key).bind(6, key.artist_key).bind(8, key.id); }

// Runs a release query and appends its rows to `page`, at most `want` of them.
Result<void> read_albums(Query& q, std::vector<AlbumEntry>& items, std::size_t want) {
    // `want` bounds the whole list, not this call's share, so the walk over the years can keep
    // filling the same items.
    while (items.size() < want) {
        auto row = q.step();
        if (!row) return row.error();
        if (!row.value()) break;
        items.push_back(album_entry(q));
    }
    return {};
}

// Every variant ends in a WHERE condition for filter_sql to extend. A genre read from its own
// index takes precedence, and compilations are then picked out by the filter. INDEXED BY makes
// SQLite refuse the statement if that index cannot be used, so the index name here is tied to the
// schema.
std::string from_sql(bool genre_in_from, const AlbumFilter& filter = {}) {
    // CROSS JOIN keeps SQLite from reordering: the genre's own index comes first.
    if (genre_in_from) return "FROM album_genres ag CROSS JOIN albums al ON al.id = ag.album_id WHERE ag.genre_id = ?1";
    // Compilations are a few in a hundred: read from their index and sorted, like a small genre.
    if (filter.type == ReleaseType::compilation) return "FROM albums al INDEXED BY albums_by_type WHERE 1";
    return "FROM albums al WHERE 1";
}

// Newest year first is a walk over the years, each year's releases by artist and title: every step
// reads one index range in its own order, however deep the page.
Result<ListPage<AlbumEntry>> albums_by_year(Database& db, const AlbumFilter& filter,
                                            const std::optional<AlbumKey>& after, int limit, bool genre_in_from) {
    ListPage<AlbumEntry> page;
    // With a limit of 2, three rows are wanted. If 2020 holds one release and 2019 five, the first
    // turn reads one, the second is limited to two, and the third row is dropped again after
    // setting `more`.
    auto want = static_cast<std::size_t>(limit) + 1;
    auto in_year = db.query(kAlbumColumns + from_sql(genre_in_from) + filter_sql(filter, genre_in_from) +
                            " AND al.year_key = ?7 AND (al.artist_key, al.title_key, al.id) > (?6, ?5, ?8) "
                            "ORDER BY al.artist_key, al.title_key, al.id LIMIT ?9");
    if (!in_year) return in_year.error();
    // The ?9 > 0 condition is always true; it keeps ?9 the highest parameter, so that the lower
    // numbers can be bound even where the filter does not use them.
    auto earlier = db.query(std::string("SELECT MAX(al.year_key) ") + from_sql(genre_in_from) +
                            filter_sql(filter, genre_in_from) + " AND al.year_key < ?7 AND ?9 > 0");
    if (!earlier) return earlier.error();
    std::optional<std::int64_t> year;
    AlbumKey key;
    if (after) {
        // The first turn resumes inside the key's own year, after that release; later turns start
        // from an empty key.
        key = *after;
        year = after->year_key;
    } else {
        earlier->reset();
        bind_filter(*earlier, filter);
        // 2^40 lies above any real year, so the query for an earlier year finds the newest one.
        // Releases without a year sit at 0 and come last.
        earlier->bind(7, std::int64_t{1} << 40).bind(9, 1);
        if (auto row = earlier->step(); !row) return row.error();
        if (!earlier->is_null(0)) year = earlier->int64(0);
    }
    while (year && page.items.size() < want) {
        // SQLite takes new values only on a statement that has been reset, so both statements are
        // reset and bound in full on every turn.
        in_year->reset();
        bind_filter(*in_year, filter);
        bind_key(*in_year, key);
        in_year->bind(7, *year).bind(9, static_cast<std::int64_t>(want - page.items.size()));
        if (auto r = read_albums(*in_year, page.items, want); !r) return r.error();
        earlier->reset();
        bind_filter(*earlier, filter);
        earlier->bind(7, *year).bind(9, 1);
        if (auto row = earlier->step(); !row) return row.error();
        // MAX over no rows still answers one row, holding NULL, and that ends the walk.
        year = earlier->is_null(0) ? std::nullopt : std::optional<std::int64_t>(earlier->int64(0));
        key = AlbumKey{};  // a new year starts at its first release
    }
    page.more = page.items.size() > static_cast<std::size_t>(limit);
    if (page.more) page.items.pop_back();
    return page;
}

}  // namespace

std::optional<AlbumOrder> album_order_named(std::string_view name) {
    if (name == "name") return AlbumOrder::name;
    if (name == "artist") return AlbumOrder::artist;
    if (name == "year") return AlbumOrder::year;
    if (name == "added") return AlbumOrder::added;
    if (name == "played") return AlbumOrder::played;
    return std::nullopt;
}

std::optional<ReleaseType> release_type_named(std::string_view name) {
    if (name == "album") return ReleaseType::album;
    if (name == "ep") return ReleaseType::ep;
    if (name == "single") return ReleaseType::single;
    if (name == "compilation") return ReleaseType::compilation;
    return std::nullopt;
}

// These names are also data: they are compared with the stored `kind` and complete the "albums:"
// names of the stored totals, so changing one breaks both lookups.
const char* release_type_name(ReleaseType type) {
    switch (type) {
        case ReleaseType::album:
            return "album";
        case ReleaseType::ep:
            return "ep";
        case ReleaseType::single:
            return "single";
        case ReleaseType::compilation:
            return "compilation";
    }
    return "album";
}

Result<ListPage<ArtistEntry>> list_artists(Database& db, const std::optional<ArtistKey>& after, int limit) {
    auto q = db.query(
        "SELECT a.id, a.name, a.sort_name, a.sort_key, a.index_letter, a.image_id, a.musicbrainz_id, "
        "(SELECT COUNT(*) FROM album_artists aa WHERE aa.artist_id = a.id), "
        "(SELECT COUNT(*) FROM track_artists ta WHERE ta.artist_id = a.id) "
        "FROM artists a WHERE (a.sort_key, a.id) > (?1, ?2) ORDER BY a.sort_key, a.id LIMIT ?3");
    if (!q) return q.error();
    // The first page starts after an empty key with id 0, below every real key, as those hold at
    // least "#". The id settles equal keys: after ("cure", 7) comes ("cure", 12). An artist whose
    // key is still NULL fails the comparison and is left out.
    q->bind(1, after ? after->sort_key : std::string()).bind(2, after ? after->id : 0).bind(3, limit + 1);
    ListPage<ArtistEntry> page;
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) break;
        // The row past the limit is only noted, never returned.
        if (page.items.size() == static_cast<std::size_t>(limit)) {
            page.more = true;
            break;
        }
        ArtistEntry entry;
        entry.id = q->int64(0);
        entry.name = q->text(1);
        entry.sort_name = q->text(2);
        entry.letter = q->text(4);
        entry.image_id = optional_text(*q, 5);
        entry.musicbrainz_id = optional_text(*q, 6);
        entry.album_count = q->int64(7);
        entry.track_count = q->int64(8);
        entry.key = {q->text(3), entry.id};
        page.items.push_back(std::move(entry));
    }
    return page;
}

Result<std::vector<IndexLetter>> artist_index(Database& db) {
    // Sorting by key rather than by letter keeps the index in step with the artist list: capital Ё
    // is encoded before А, but its small form in the keys comes after я.
    auto q = db.query("SELECT letter, artists, first_key FROM browse_letters ORDER BY first_key");
    if (!q) return q.error();
    std::vector<IndexLetter> letters;
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return letters;
        // Continuing after the key just below the letter's first artist begins at that artist.
        letters.push_back({q->text(0), q->int64(1), ArtistKey{q->text(2), 0}});
    }
}

Result<std::int64_t> artist_total(Database& db) {
    // The outer COALESCE answers a row even when no total is stored, which then reads as 0.
    auto q = db.query("SELECT COALESCE((SELECT value FROM browse_totals WHERE name = 'artists'), 0)");
    if (!q) return q.error();
    if (auto row = q->step(); !row) return row.error();
    return q->int64(0);
}

Result<ListPage<AlbumEntry>> list_albums(Database& db, AlbumOrder order, const AlbumFilter& filter,
                                         const std::optional<AlbumKey>& after, int limit) {
    auto genre_in_from = drive_from_genre(db, filter, limit);
    if (!genre_in_from) return genre_in_from.error();
    // Years are walked one by one over the year index, unless the rows come from a small set (a rare
    // genre, the compilations) that is cheaper read whole and sorted.
    bool small_set = genre_in_from.value() || filter.type == ReleaseType::compilation;
    // A rare genre makes the set small, so the walk is only reached with the genre, if there is
    // one, left to the filter; hence the false.
    if (order == AlbumOrder::year && !small_set) return albums_by_year(db, filter, after, limit, false);

    // `position` and `sort` must name the same columns in the same direction and end in the id, or
    // pages would skip or repeat rows that tie.
    std::string position, sort;
    switch (order) {
        case AlbumOrder::name:
            position = "(al.title_key, al.artist_key, al.id) > (?5, ?6, ?8)";
            sort = "al.title_key, al.artist_key, al.id";
            break;
        // Years rise within an artist here, so releases without a year come first.
        case AlbumOrder::artist:
            position = "(al.artist_key, al.year_key, al.title_key, al.id) > (?6, ?7, ?5, ?8)";
            sort = "al.artist_key, al.year_key, al.title_key, al.id";
            break;
        // Newest first turns the comparison round: of two releases added at 500, id 9 comes before
        // id 4, and (500, 4) < (500, 9) finds the second one next.
        case AlbumOrder::added:
            position = "(al.added_at, al.id) < (?7, ?8)";
            sort = "al.added_at DESC, al.id DESC";
            break;
        case AlbumOrder::played:
            position = "(al.play_count, al.id) < (?7, ?8)";
            sort = "al.play_count DESC, al.id DESC";
            break;
        // The year falls while artist and title rise, which one row comparison cannot express.
        // After a release of 2019, any of 2018 passes by its year alone, while others of 2019 need
        // a larger artist, title and id.
        case AlbumOrder::year:
            // A small set's rows, sorted by year, newest first.
            position =
                "al.year_key <= ?7 AND (al.year_key < ?7 OR (al.artist_key, al.title_key, al.id) > (?6, ?5, ?8))";
            sort = "al.year_key DESC, al.artist_key, al.title_key, al.id";
            break;
    }
    auto q =
        db.query(kAlbumColumns + from_sql(genre_in_from.value(), filter) + filter_sql(filter, genre_in_from.value()) +
                 (after ? " AND " + position : std::string()) + " ORDER BY " + sort + " LIMIT ?9");
    if (!q) return q.error();
    bind_filter(*q, filter);
    if (after) {
        bind_key(*q, *after);
        // Ordering by name uses no ?7 and ignores the play count bound here.
        q->bind(7, order == AlbumOrder::artist || order == AlbumOrder::year ? after->year_key
                   : order == AlbumOrder::added                             ? after->added_at
                                                                            : after->play_count);
    }
    q->bind(9, limit + 1);
    ListPage<AlbumEntry> page;
    if (auto r = read_albums(*q, page.items, static_cast<std::size_t>(limit) + 1); !r) return r.error();
    page.more = page.items.size() > static_cast<std::size_t>(limit);
    if (page.more) page.items.pop_back();
    return page;
}

Result<std::int64_t> count_albums(Database& db, const AlbumFilter& filter) {
    // "albums" takes in compilations, whereas "albums:ep" and the other kinds leave them out, the
    // same split that filter_sql makes. A total that is not stored reads as 0.
    if (!filter.genre_id && !filter.year_from && !filter.year_to) {
        auto q = db.query("SELECT COALESCE((SELECT value FROM browse_totals WHERE name = ?1), 0)");
        if (!q) return q.error();
        q->bind(1, filter.type ? std::string("albums:") + release_type_name(*filter.type) : std::string("albums"));
        if (auto row = q->step(); !row) return row.error();
        return q->int64(0);
    }
    if (filter.genre_id && !filter.year_from && !filter.year_to && !filter.type) {
        auto q = db.query("SELECT album_count FROM genres WHERE id = ?1");
        if (!q) return q.error();
        q->bind(1, *filter.genre_id);
        auto row = q->step();
        if (!row) return row.error();
        // An unknown genre has no row and counts as 0.
        return row.value() ? q->int64(0) : 0;
    }
    // A count has to visit every match and needs no order, so a genre is always read from its own
    // index here, whatever its size.
    auto q = db.query("SELECT COUNT(*) " + from_sql(filter.genre_id.has_value()) +
                      filter_sql(filter, filter.genre_id.has_value()) + " AND ?9 > 0");
    if (!q) return q.error();
    bind_filter(*q, filter);
    q->bind(9, 1);
    if (auto row = q->step(); !row) return row.error();
    return q->int64(0);
}

Result<ListPage<GenreEntry>> list_genres(Database& db, const std::optional<std::string>& after, int limit) {
    auto q = db.query(
        "SELECT id, name, album_count, track_count FROM genres WHERE ?1 IS NULL OR name > ?1 "
        "ORDER BY name LIMIT ?2");
    if (!q) return q.error();
    // Without `after`, ?1 is meant to be NULL, which lets every name through. The name alone is
    // the key to continue from.
    q->bind(1, after).bind(2, limit + 1);
    ListPage<GenreEntry> page;
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) break;
        if (page.items.size() == static_cast<std::size_t>(limit)) {
            page.more = true;
            break;
        }
        page.items.push_back({q->int64(0), q->text(1), q->int64(2), q->int64(3)});
    }
    return page;
}

Result<std::optional<GenreEntry>> genre_named(Database& db, std::string_view name) {
    auto q = db.query("SELECT id, name, album_count, track_count FROM genres WHERE name = ?1");
    if (!q) return q.error();
    q->bind(1, name);
    auto row = q->step();
    if (!row) return row.error();
    // An unknown name is an answer, not an error.
    if (!row.value()) return std::optional<GenreEntry>();
    return std::optional<GenreEntry>(GenreEntry{q->int64(0), q->text(1), q->int64(2), q->int64(3)});
}

Result<void> count_play(Database& db, std::int64_t track_id) {
    // Taking the write lock at the start keeps the track's and the release's counts in one unit,
    // committed only once both updates have succeeded. An unknown track id matches no row in
    // either.
    auto tx = Transaction::begin(db, TransactionKind::immediate);
    if (!tx) return tx.error();
    for (const char* sql : {"UPDATE tracks SET play_count = play_count + 1 WHERE id = ?1",
                            "UPDATE albums SET play_count = play_count + 1 WHERE id = (SELECT album_id FROM tracks "
                            "WHERE id = ?1)"}) {
        auto q = db.query(sql);
        if (!q) return q.error();
        q->bind(1, track_id);
        if (auto r = q->run(); !r) return r.error();
    }
    return tx->commit();
}

}  // namespace orvel::catalogue
