// getAlbumList2, getRandomSongs, getSongsByGenre, getStarred2, getNowPlaying, search3.
#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/subsonic/items.h"
#include "catalogue/src/subsonic/methods.h"

#include <random>
#include <set>

namespace orvel::catalogue::subsonic {
namespace {

// Upper bound for the size and count parameters of these methods; offsets go up to the int32
// maximum instead.
constexpr std::int64_t kMostItems = 500;

// Gives a pointer into `v`, or null when it holds a value, so `if (auto* f = failed(x)) return
// *f;` copies the failure out. The pointer is good for as long as the variant lives and is not
// reassigned.
template <typename T>
Failure* failed(std::variant<T, Failure>& v) {
    return std::get_if<Failure>(&v);
}

// The ids of each album list type in order, as one SELECT that binds ?1 size, ?2 offset and its own
// arguments from ?3 on. Ids first, items after: the columns of an item are read only for the page asked.
struct AlbumListQuery {
    // Carries no LIMIT: the caller appends " LIMIT ?1 OFFSET ?2", so the text has to end with its
    // ORDER BY. Empty when `drawn` is set.
    std::string ids_sql;
    // Starts at ?3: the caller puts size and offset in front, so the first entry here lands on ?3
    // and the second on ?4.
    std::vector<Bind> binds;
    // Random: drawn by id rather than sorting every album on each call (an offset means nothing there).
    bool drawn = false;
};

// The requested type picks one of several fixed SQL texts and is not itself put into any; years
// and genre travel as binds. Every ORDER BY ends in an id as tie-breaker, because pages cut by
// OFFSET could otherwise repeat or skip albums that compare equal.
std::variant<AlbumListQuery, Failure> album_list_query(const MethodArgs& args) {
    auto type = required(args, "type");
    if (auto* f = failed(type)) return *f;
    const auto& t = std::get<std::string>(type);
    if (t == "random") return AlbumListQuery{{}, {}, true};
    const std::string albums = "SELECT al.id FROM albums al ";
    // One row per album this user has listened to, so albums without a listen are absent from the
    // lists built on it. ?100 is the user's id, which is not part of `binds`: collect_ids gets it
    // as an argument of its own.
    const std::string listened =
        "SELECT x.album_id FROM listens l JOIN tracks x ON x.id = l.track_id WHERE l.user_id = ?100 GROUP BY "
        "x.album_id ";
    if (t == "newest") return AlbumListQuery{albums + "ORDER BY al.added_at DESC, al.id DESC", {}};
    if (t == "alphabeticalByName") return AlbumListQuery{albums + "ORDER BY al.title_key, al.artist_key, al.id", {}};
    if (t == "alphabeticalByArtist")
        return AlbumListQuery{albums + "ORDER BY al.artist_key, al.year_key, al.title_key, al.id", {}};
    // Nothing is rated here; the highest rated are the most played.
    if (t == "frequent" || t == "highest")
        return AlbumListQuery{listened + "ORDER BY COUNT(*) DESC, MAX(l.listened_at) DESC, x.album_id", {}};
    // Two albums last heard at the same moment are settled by the higher listen id.
    if (t == "recent") return AlbumListQuery{listened + "ORDER BY MAX(l.listened_at) DESC, MAX(l.id) DESC", {}};
    if (t == "starred")
        return AlbumListQuery{
            "SELECT s.album_id FROM starred_albums s WHERE s.user_id = ?100 ORDER BY s.starred_at "
            "DESC, s.album_id",
            {}};
    if (t == "byYear") {
        auto from = required(args, "fromYear");
        if (auto* f = failed(from)) return *f;
        auto to = required(args, "toYear");
        if (auto* f = failed(to)) return *f;
        auto from_year = parse_integer(std::get<std::string>(from));
        auto to_year = parse_integer(std::get<std::string>(to));
        if (!from_year || !to_year) return Failure{kMissingParameter, "fromYear and toYear must be years"};
        // BETWEEN with its bounds the wrong way round matches nothing, so the SQL orders them with
        // MIN and MAX and this flag decides the direction alone. fromYear=2000 with toYear=1990
        // selects 1990 to 2000 and lists 2000 first; equal years sort ascending.
        bool reverse = *from_year > *to_year;
        return AlbumListQuery{albums + "WHERE al.year_key BETWEEN MIN(?3, ?4) AND MAX(?3, ?4) ORDER BY al.year_key " +
                                  (reverse ? "DESC" : "ASC") + ", al.artist_key, al.title_key, al.id",
                              {{*from_year}, {*to_year}}};
    }
    if (t == "byGenre") {
        auto genre = required(args, "genre");
        if (auto* f = failed(genre)) return *f;
        // IN rather than a join keeps an album to one row even when several of its genre rows
        // match, as names that differ in case can under NOCASE.
        return AlbumListQuery{
            albums +
                "WHERE al.id IN (SELECT ag.album_id FROM album_genres ag JOIN genres g ON g.id = ag.genre_id "
                "WHERE g.name = ?3 COLLATE NOCASE) "
                "ORDER BY al.title_key, al.id",
            {{std::nullopt, std::get<std::string>(genre)}}};
    }
    return Failure{kMissingParameter, "Unknown list type: " + t};
}

// Shared body of the song lists that have conditions. `where_order` may name t (tracks) and al
// (albums), numbers its own arguments from ?3 and must leave room for the LIMIT added after it.
// `member` is the key that wraps the "song" array in the answer.
Outcome songs_list(Call& call, const std::string& where_order, std::vector<Bind> binds, const char* count_key,
                   const char* member) {
    auto count = clamped_int(call.args, count_key, 10, 0, kMostItems);
    if (auto* f = failed(count)) return *f;
    auto offset = clamped_int(call.args, "offset", 0, 0, std::numeric_limits<std::int32_t>::max());
    if (auto* f = failed(offset)) return *f;
    // Put in front, count and offset become ?1 and ?2 and shift the caller's binds up: {genre}
    // turns into {count, offset, genre}, with the genre at ?3.
    binds.insert(binds.begin(), {{std::get<std::int64_t>(count)}, {std::get<std::int64_t>(offset)}});
    return with_db(call, [&](Database& db) -> Outcome {
        // The inner join makes al available to `where_order` and also leaves out tracks that have
        // no album row.
        auto ids = collect_ids(
            db, "SELECT t.id FROM tracks t JOIN albums al ON al.id = t.album_id " + where_order + " LIMIT ?1 OFFSET ?2",
            call.user.id, binds);
        if (!ids) return internal_failure(ids.error());
        auto songs = items_by_id(db, kSongSelect + "WHERE t.id = ?1", call.user.id, ids.value(), song_json);
        if (!songs) return internal_failure(songs.error());
        return Json{{member, {{"song", songs.value()}}}};
    });
}

// The tables whose rows can be drawn at random (never a name from the request).
enum class Drawn { tracks, albums };

// SQL cannot bind a table name as a parameter, so it is concatenated, and the enum limits it to
// these two literals. A further enumerator would read as "albums" until it is handled here.
const char* table_name(Drawn table) { return table == Drawn::tracks ? "tracks" : "albums"; }

// `count` random rows of a whole table without sorting it: ids drawn between the lowest and the highest,
// those that exist kept, each once. A small table, or one with large gaps in its ids (many rows removed)
// that the draw does not fill, is drawn by sorting instead.
Result<std::vector<std::int64_t>> random_ids(Database& db, Drawn table, std::int64_t count) {
    const std::string name = table_name(table);
    // Apart, so that each is one step down an index (together they would scan the table).
    auto range = db.query("SELECT (SELECT MIN(id) FROM " + name + "), (SELECT MAX(id) FROM " + name + ")");
    if (!range) return range.error();
    if (auto row = range->step(); !row) return row.error();
    std::vector<std::int64_t> ids;
    // MIN over an empty table is NULL, so this check also covers a table without rows and has to
    // come before the bounds are read as numbers.
    if (count == 0 || range->is_null(0)) return ids;
    auto low = range->int64(0), high = range->int64(1);
    range->reset();
    // Holds the ids already in the result, so that the sorting step below cannot add one a second
    // time.
    std::set<std::int64_t> kept;
    // Drawing pays off when the ids span clearly more than is asked. For a count of 10, ids 1 to
    // 21 are drawn (20 >= 20), while 1 to 20 go straight to the sort, which then has at most 20
    // rows to order.
    if (high - low >= 2 * count) {
        std::mt19937_64 random(std::random_device{}());
        std::uniform_int_distribution<std::int64_t> pick(low, high);
        // Remembers the misses too, so an id without a row is looked up once. A repeated draw
        // still uses up a try, which keeps the loop finite.
        std::set<std::int64_t> seen;
        auto exists = db.query("SELECT 1 FROM " + name + " WHERE id = ?1");
        if (!exists) return exists.error();
        // The cap on tries grows with the count: 1640 for 10 ids, 33000 for 500. Past it the table
        // counts as too sparse, and the sort below fills what is left.
        for (int tries = 0; static_cast<std::int64_t>(ids.size()) < count && tries < 64 * count + 1000; ++tries) {
            auto id = pick(random);
            if (!seen.insert(id).second) continue;
            exists->bind(1, id);
            auto row = exists->step();
            if (!row) return row.error();
            // The statement is used again for the next id, and SQLite refuses new binds on one
            // that was stepped and not reset. The result of the step is already in `row`.
            exists->reset();
            if (row.value()) {
                ids.push_back(id);
                kept.insert(id);
            }
        }
    }
    if (static_cast<std::int64_t>(ids.size()) < count) {
        // Asking for `count` rows is enough even though some are in the result already. With 10
        // wanted and 7 found, at most 7 of the 10 rows are repeats, which leaves the 3 that are
        // needed.
        auto rest = db.query("SELECT id FROM " + name + " ORDER BY random() LIMIT ?1");
        if (!rest) return rest.error();
        rest->bind(1, count);
        while (static_cast<std::int64_t>(ids.size()) < count) {
            auto row = rest->step();
            if (!row) return row.error();
            // The table has fewer rows than asked for, so the list comes back shorter than
            // `count`.
            if (!row.value()) break;
            if (kept.insert(rest->int64(0)).second) ids.push_back(rest->int64(0));
        }
    }
    return ids;
}

// One part of search3: `kind` items matching the text (all of them, in id order, for an empty text).
Result<Json> search_part(Database& db, Call& call, const std::string& match, const char* count_key,
                         const char* offset_key, const std::string& select, const std::string& fts_table,
                         const char* id_column, const std::string& alias, const std::string& table,
                         const std::function<Json(const Query&)>& item, std::optional<Failure>& failure) {
    auto count = clamped_int(call.args, count_key, 20, 0, kMostItems);
    auto offset = clamped_int(call.args, offset_key, 0, 0, std::numeric_limits<std::int32_t>::max());
    // A bad parameter leaves through `failure`, and the empty array beside it merely fills the
    // return value. The result then looks like a success, so the caller has to test `failure`
    // first.
    if (auto* f = failed(count)) return failure = *f, Json::array();
    if (auto* f = failed(offset)) return failure = *f, Json::array();
    std::vector<Bind> binds{{std::get<std::int64_t>(count)}, {std::get<std::int64_t>(offset)}};
    Result<std::vector<std::int64_t>> ids = std::vector<std::int64_t>();
    // An empty text lets a client page through the whole library: a count of 500 with offset 500
    // gives the second 500 rows by id.
    if (match.empty()) {
        ids = collect_ids(db, "SELECT id FROM " + table + " ORDER BY id LIMIT ?1 OFFSET ?2", call.user.id, binds);
    } else {
        // Search rows are numbered most popular first, so row order is a fair order of matches.
        binds.push_back({std::nullopt, match});
        // Naming the search table itself on the left of MATCH searches all its indexed columns.
        // The row number there is a rank and not the id of the item, which is why `id_column` is
        // selected. The search text is bound as ?3; the concatenated names come from literals in
        // the caller.
        ids = collect_ids(db,
                          "SELECT " + std::string(id_column) + " FROM " + fts_table + " WHERE " + fts_table +
                              " MATCH ?3 ORDER BY rowid LIMIT ?1 OFFSET ?2",
                          call.user.id, binds);
    }
    if (!ids) return ids.error();
    // `alias` must be the name that `select` gives the item's own table, since the condition on
    // the id is added to that text.
    return items_by_id(db, select + "WHERE " + alias + ".id = ?1", call.user.id, ids.value(), item);
}

}  // namespace

void add_list_methods(MethodTable& table) {
    table["getAlbumList2"] = [](Call& call) -> Outcome {
        // Built before the connection is asked for, so an unknown type or a missing year or genre
        // is answered without the database.
        auto query = album_list_query(call.args);
        if (auto* f = failed(query)) return *f;
        auto size = clamped_int(call.args, "size", 10, 0, kMostItems);
        if (auto* f = failed(size)) return *f;
        auto offset = clamped_int(call.args, "offset", 0, 0, std::numeric_limits<std::int32_t>::max());
        if (auto* f = failed(offset)) return *f;
        auto& list = std::get<AlbumListQuery>(query);
        std::vector<Bind> binds{{std::get<std::int64_t>(size)}, {std::get<std::int64_t>(offset)}};
        // The list's own arguments follow size and offset; for byYear the order is size, offset,
        // fromYear, toYear as ?1 to ?4.
        binds.insert(binds.end(), list.binds.begin(), list.binds.end());
        return with_db(call, [&](Database& db) -> Outcome {
            // The drawn case must not reach collect_ids, because its `ids_sql` is empty and would
            // leave a bare LIMIT clause.
            auto ids = list.drawn ? random_ids(db, Drawn::albums, std::get<std::int64_t>(size))
                                  : collect_ids(db, list.ids_sql + " LIMIT ?1 OFFSET ?2", call.user.id, binds);
            if (!ids) return internal_failure(ids.error());
            auto albums = items_by_id(db, kAlbumSelect + "WHERE al.id = ?1", call.user.id, ids.value(), album_json);
            if (!albums) return internal_failure(albums.error());
            return Json{{"albumList2", {{"album", albums.value()}}}};
        });
    };

    table["getRandomSongs"] = [](Call& call) -> Outcome {
        // A NULL argument switches its condition off, so one text serves every mix of filters.
        // Once a year bound is given, albums whose year is NULL drop out, since comparing with
        // NULL is not true.
        std::string where =
            "WHERE (?3 IS NULL OR t.genre = ?3 COLLATE NOCASE) AND (?4 IS NULL OR al.year >= ?4) AND "
            "(?5 IS NULL OR al.year <= ?5) ORDER BY random()";
        std::vector<Bind> binds;
        binds.push_back({std::nullopt, call.args.get("genre")});
        // The order of the keys matters: fromYear has to become ?4 and toYear ?5.
        for (const char* key : {"fromYear", "toYear"}) {
            auto text = call.args.get(key);
            std::optional<std::int64_t> year = text ? parse_integer(*text) : std::nullopt;
            // An empty year is let through, while text that is present and does not parse is
            // refused.
            if (text && !text->empty() && !year)
                return Failure{kMissingParameter, std::string(key) + " must be a year"};
            binds.push_back({year});
        }
        // An absent genre binds NULL, not an empty text.
        if (!binds[0].text) binds[0] = Bind{};
        // Ids drawn from the whole table cannot honour a condition, so any filter takes the route
        // that sorts the matching rows at random; a request without filters goes on to the cheaper
        // draw.
        if (binds[0].text || binds[1].number || binds[2].number)
            return songs_list(call, where, binds, "size", "randomSongs");
        auto size = clamped_int(call.args, "size", 10, 0, kMostItems);
        if (auto* f = failed(size)) return *f;
        return with_db(call, [&](Database& db) -> Outcome {
            auto ids = random_ids(db, Drawn::tracks, std::get<std::int64_t>(size));
            if (!ids) return internal_failure(ids.error());
            auto songs = items_by_id(db, kSongSelect + "WHERE t.id = ?1", call.user.id, ids.value(), song_json);
            if (!songs) return internal_failure(songs.error());
            return Json{{"randomSongs", {{"song", songs.value()}}}};
        });
    };

    table["getSongsByGenre"] = [](Call& call) -> Outcome {
        auto genre = required(call.args, "genre");
        if (auto* f = failed(genre)) return *f;
        // Compares the genre text stored on the track itself, unlike byGenre of getAlbumList2,
        // which goes through genres and album_genres.
        return songs_list(call, "WHERE t.genre = ?3 COLLATE NOCASE ORDER BY al.title COLLATE NOCASE, t.track_number",
                          {{std::nullopt, std::get<std::string>(genre)}}, "count", "songsByGenre");
    };

    table["getStarred2"] = [](Call& call) -> Outcome {
        return with_db(call, [&](Database& db) -> Outcome {
            auto followed = followed_artists(db, call.user.id);
            if (!followed) return internal_failure(followed.error());
            // Artists are starred by being followed, so all of them are built with the followed
            // ids at hand and those without a "starred" key are dropped afterwards. The work grows
            // with the number of artists, not of stars.
            auto artists = collect(db, kArtistSelect, call.user.id, {},
                                   [&](const Query& q) { return artist_json(q, followed.value()); });
            if (!artists) return internal_failure(artists.error());
            Json starred_artists = Json::array();
            for (auto& artist : artists.value())
                if (artist.contains("starred")) starred_artists.push_back(artist);
            // The join does the filtering: an album without a star from this user finds no partner
            // row. The oldest star comes first, the reverse of the starred type of getAlbumList2.
            auto albums = collect(
                db,
                kAlbumSelect + "JOIN starred_albums s ON s.album_id = al.id AND s.user_id = ?100 ORDER BY s.starred_at",
                call.user.id, {}, album_json);
            if (!albums) return internal_failure(albums.error());
            auto liked = liked_songs_playlist(db, call.user.id);
            if (!liked) return internal_failure(liked.error());
            Json songs = Json::array();
            // Starred songs are the contents of the user's liked songs playlist. A user without
            // such a playlist gets an empty array, not an error.
            if (liked.value()) {
                // The playlist stores its entries as text, so the track id is cast to compare like
                // with like; entries that are not the id of a track drop out. There is no paging
                // here, so ?1 is the playlist.
                auto found = collect(db,
                                     kSongSelect +
                                         "JOIN playlist_songs ps ON ps.video_id = CAST(t.id AS TEXT) AND "
                                         "ps.playlist_id = ?1 ORDER BY ps.position",
                                     call.user.id, {{*liked.value()}}, song_json);
                if (!found) return internal_failure(found.error());
                songs = found.value();
            }
            return Json{{"starred2", {{"artist", starred_artists}, {"album", albums.value()}, {"song", songs}}}};
        });
    };

    table["getNowPlaying"] = [](Call& call) -> Outcome {
        auto entries = call.now_playing.current();
        return with_db(call, [&](Database& db) -> Outcome {
            Json list = Json::array();
            // One reading serves all entries. It has to be the clock that `since` was taken from,
            // and a steady clock is not moved by changes to the system time.
            auto now = std::chrono::steady_clock::now();
            for (const auto& entry : entries) {
                // The item is built for the listener of the entry, not for the user who sent the
                // request.
                auto songs = collect(db, kSongSelect + "WHERE t.id = ?1", entry.user_id, {{entry.track_id}}, song_json);
                if (!songs) return internal_failure(songs.error());
                // A track that has no row by now is left out of the list.
                if (songs->empty()) continue;
                auto song = (*songs)[0];
                song["username"] = entry.user_name;
                // duration_cast cuts towards zero, so 119 seconds count as 1 minute and 30 seconds
                // as 0.
                song["minutesAgo"] = std::chrono::duration_cast<std::chrono::minutes>(now - entry.since).count();
                song["playerId"] = 0;
                if (!entry.client.empty()) song["playerName"] = entry.client;
                list.push_back(song);
            }
            return Json{{"nowPlaying", {{"entry", list}}}};
        });
    };

    table["search3"] = [](Call& call) -> Outcome {
        auto text = call.args.get("query").value_or("");
        // Some clients send the empty query as a pair of quotes.
        if (text == "\"\"") text.clear();
        // To search_part an empty match means everything, so a text that yields no words has to be
        // answered here; passed on, it would list the whole library.
        auto match = fts_query(text);
        // Punctuation only: a text that names no word matches nothing.
        if (!text.empty() && match.empty())
            return Json{
                {"searchResult3", {{"artist", Json::array()}, {"album", Json::array()}, {"song", Json::array()}}}};
        return with_db(call, [&](Database& db) -> Outcome {
            // Shared by the three searches and tested after each one before its result is read,
            // because search_part returns an empty array along with a failure.
            std::optional<Failure> failure;
            auto followed = followed_artists(db, call.user.id);
            if (!followed) return internal_failure(followed.error());
            auto artists = search_part(
                db, call, match, "artistCount", "artistOffset", kArtistSelect, "artist_search", "artist_id", "a",
                "artists", [&](const Query& q) { return artist_json(q, followed.value()); }, failure);
            if (failure) return *failure;
            if (!artists) return internal_failure(artists.error());
            // The names belong together: album_search.album_id holds ids of albums, and "al" is
            // the alias kAlbumSelect uses for that table.
            auto albums = search_part(db, call, match, "albumCount", "albumOffset", kAlbumSelect, "album_search",
                                      "album_id", "al", "albums", album_json, failure);
            if (failure) return *failure;
            if (!albums) return internal_failure(albums.error());
            auto songs = search_part(db, call, match, "songCount", "songOffset", kSongSelect, "track_search",
                                     "track_id", "t", "tracks", song_json, failure);
            if (failure) return *failure;
            if (!songs) return internal_failure(songs.error());
            return Json{
                {"searchResult3", {{"artist", artists.value()}, {"album", albums.value()}, {"song", songs.value()}}}};
        });
    };
}

}  // namespace orvel::catalogue::subsonic
