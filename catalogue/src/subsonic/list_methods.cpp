// getAlbumList2, getRandomSongs, getSongsByGenre, getStarred2, getNowPlaying, search3.
#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/subsonic/items.h"
#include "catalogue/src/subsonic/methods.h"

namespace orvel::catalogue::subsonic {
namespace {

constexpr std::int64_t kMostItems = 500;

template <typename T>
Failure* failed(std::variant<T, Failure>& v) {
    return std::get_if<Failure>(&v);
}

// The ORDER BY and WHERE of each album list type, with what it binds from ?3 on (?1 size, ?2 offset).
struct AlbumListQuery {
    std::string where_order;
    std::vector<Bind> binds;
};

std::variant<AlbumListQuery, Failure> album_list_query(const MethodArgs& args) {
    auto type = required(args, "type");
    if (auto* f = failed(type)) return *f;
    const auto& t = std::get<std::string>(type);
    const std::string listened =
        "(SELECT COUNT(*) FROM listens l JOIN tracks x ON x.id = l.track_id WHERE l.user_id = ?100 AND x.album_id = "
        "al.id)";
    if (t == "random") return AlbumListQuery{"ORDER BY random()", {}};
    if (t == "newest") return AlbumListQuery{"ORDER BY al.added_at DESC, al.id DESC", {}};
    if (t == "alphabeticalByName") return AlbumListQuery{"ORDER BY al.title COLLATE NOCASE, al.id", {}};
    if (t == "alphabeticalByArtist")
        return AlbumListQuery{"ORDER BY al.artist_text COLLATE NOCASE, al.title COLLATE NOCASE, al.id", {}};
    if (t == "frequent" || t == "highest")
        // Nothing is rated here; the highest rated are the most played.
        return AlbumListQuery{"WHERE " + listened + " > 0 ORDER BY " + listened + " DESC, al.id", {}};
    if (t == "recent")
        return AlbumListQuery{
            "WHERE " + listened +
                " > 0 ORDER BY (SELECT MAX(l.listened_at) FROM listens l JOIN tracks x ON x.id = l.track_id WHERE "
                "l.user_id = ?100 AND x.album_id = al.id) DESC, al.id",
            {}};
    if (t == "starred")
        return AlbumListQuery{
            "JOIN starred_albums s ON s.album_id = al.id AND s.user_id = ?100 ORDER BY s.starred_at DESC, al.id", {}};
    if (t == "byYear") {
        auto from = required(args, "fromYear");
        if (auto* f = failed(from)) return *f;
        auto to = required(args, "toYear");
        if (auto* f = failed(to)) return *f;
        auto from_year = parse_integer(std::get<std::string>(from));
        auto to_year = parse_integer(std::get<std::string>(to));
        if (!from_year || !to_year) return Failure{kMissingParameter, "fromYear and toYear must be years"};
        bool reverse = *from_year > *to_year;
        return AlbumListQuery{std::string("WHERE al.year BETWEEN MIN(?3, ?4) AND MAX(?3, ?4) ORDER BY al.year ") +
                                  (reverse ? "DESC" : "ASC") + ", al.title COLLATE NOCASE",
                              {{*from_year}, {*to_year}}};
    }
    if (t == "byGenre") {
        auto genre = required(args, "genre");
        if (auto* f = failed(genre)) return *f;
        return AlbumListQuery{
            "WHERE EXISTS (SELECT 1 FROM tracks x WHERE x.album_id = al.id AND x.genre = ?3 COLLATE NOCASE) ORDER BY "
            "al.title COLLATE NOCASE, al.id",
            {{std::nullopt, std::get<std::string>(genre)}}};
    }
    return Failure{kMissingParameter, "Unknown list type: " + t};
}

Outcome songs_list(Call& call, const std::string& where_order, std::vector<Bind> binds, const char* count_key,
                   const char* member) {
    auto count = clamped_int(call.args, count_key, 10, 0, kMostItems);
    if (auto* f = failed(count)) return *f;
    auto offset = clamped_int(call.args, "offset", 0, 0, std::numeric_limits<std::int32_t>::max());
    if (auto* f = failed(offset)) return *f;
    binds.insert(binds.begin(), {{std::get<std::int64_t>(count)}, {std::get<std::int64_t>(offset)}});
    return with_db(call, [&](Database& db) -> Outcome {
        auto songs = collect(db, kSongSelect + where_order + " LIMIT ?1 OFFSET ?2", call.user.id, binds, song_json);
        if (!songs) return internal_failure(songs.error());
        return Json{{member, {{"song", songs.value()}}}};
    });
}

// One part of search3: `kind` items matching the text (all of them, in id order, for an empty text).
Result<Json> search_part(Database& db, Call& call, const std::string& match, const char* count_key,
                         const char* offset_key, const std::string& select, const std::string& fts_table,
                         const char* id_column, const std::string& alias, const std::function<Json(const Query&)>& item,
                         std::optional<Failure>& failure) {
    auto count = clamped_int(call.args, count_key, 20, 0, kMostItems);
    auto offset = clamped_int(call.args, offset_key, 0, 0, std::numeric_limits<std::int32_t>::max());
    if (auto* f = failed(count)) return failure = *f, Json::array();
    if (auto* f = failed(offset)) return failure = *f, Json::array();
    std::vector<Bind> binds{{std::get<std::int64_t>(count)}, {std::get<std::int64_t>(offset)}};
    if (match.empty())
        return collect(db, select + "ORDER BY " + alias + ".id LIMIT ?1 OFFSET ?2", call.user.id, binds, item);
    binds.push_back({std::nullopt, match});
    // Search rows are numbered most popular first, so row order is a fair order of matches.
    return collect(db,
                   select + "JOIN (SELECT " + id_column + " AS hit, rowid AS position FROM " + fts_table + " WHERE " +
                       fts_table + " MATCH ?3) m ON m.hit = " + alias + ".id ORDER BY m.position LIMIT ?1 OFFSET ?2",
                   call.user.id, binds, item);
}

}  // namespace

void add_list_methods(MethodTable& table) {
    table["getAlbumList2"] = [](Call& call) -> Outcome {
        auto query = album_list_query(call.args);
        if (auto* f = failed(query)) return *f;
        auto size = clamped_int(call.args, "size", 10, 0, kMostItems);
        if (auto* f = failed(size)) return *f;
        auto offset = clamped_int(call.args, "offset", 0, 0, std::numeric_limits<std::int32_t>::max());
        if (auto* f = failed(offset)) return *f;
        auto& list = std::get<AlbumListQuery>(query);
        std::vector<Bind> binds{{std::get<std::int64_t>(size)}, {std::get<std::int64_t>(offset)}};
        binds.insert(binds.end(), list.binds.begin(), list.binds.end());
        return with_db(call, [&](Database& db) -> Outcome {
            auto albums =
                collect(db, kAlbumSelect + list.where_order + " LIMIT ?1 OFFSET ?2", call.user.id, binds, album_json);
            if (!albums) return internal_failure(albums.error());
            return Json{{"albumList2", {{"album", albums.value()}}}};
        });
    };

    table["getRandomSongs"] = [](Call& call) -> Outcome {
        std::string where =
            "WHERE (?3 IS NULL OR t.genre = ?3 COLLATE NOCASE) AND (?4 IS NULL OR al.year >= ?4) AND "
            "(?5 IS NULL OR al.year <= ?5) ORDER BY random()";
        std::vector<Bind> binds;
        binds.push_back({std::nullopt, call.args.get("genre")});
        for (const char* key : {"fromYear", "toYear"}) {
            auto text = call.args.get(key);
            std::optional<std::int64_t> year = text ? parse_integer(*text) : std::nullopt;
            if (text && !text->empty() && !year)
                return Failure{kMissingParameter, std::string(key) + " must be a year"};
            binds.push_back({year});
        }
        // An absent genre binds NULL, not an empty text.
        if (!binds[0].text) binds[0] = Bind{};
        return songs_list(call, where, binds, "size", "randomSongs");
    };

    table["getSongsByGenre"] = [](Call& call) -> Outcome {
        auto genre = required(call.args, "genre");
        if (auto* f = failed(genre)) return *f;
        return songs_list(call, "WHERE t.genre = ?3 COLLATE NOCASE ORDER BY al.title COLLATE NOCASE, t.track_number",
                          {{std::nullopt, std::get<std::string>(genre)}}, "count", "songsByGenre");
    };

    table["getStarred2"] = [](Call& call) -> Outcome {
        return with_db(call, [&](Database& db) -> Outcome {
            auto followed = followed_artists(db, call.user.id);
            if (!followed) return internal_failure(followed.error());
            auto artists = collect(db, kArtistSelect, call.user.id, {},
                                   [&](const Query& q) { return artist_json(q, followed.value()); });
            if (!artists) return internal_failure(artists.error());
            Json starred_artists = Json::array();
            for (auto& artist : artists.value())
                if (artist.contains("starred")) starred_artists.push_back(artist);
            auto albums = collect(
                db,
                kAlbumSelect + "JOIN starred_albums s ON s.album_id = al.id AND s.user_id = ?100 ORDER BY s.starred_at",
                call.user.id, {}, album_json);
            if (!albums) return internal_failure(albums.error());
            auto liked = liked_songs_playlist(db, call.user.id);
            if (!liked) return internal_failure(liked.error());
            Json songs = Json::array();
            if (liked.value()) {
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
            auto now = std::chrono::steady_clock::now();
            for (const auto& entry : entries) {
                auto songs = collect(db, kSongSelect + "WHERE t.id = ?1", entry.user_id, {{entry.track_id}}, song_json);
                if (!songs) return internal_failure(songs.error());
                if (songs->empty()) continue;
                auto song = (*songs)[0];
                song["username"] = entry.user_name;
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
        auto match = fts_query(text);
        // Punctuation only: a text that names no word matches nothing.
        if (!text.empty() && match.empty())
            return Json{
                {"searchResult3", {{"artist", Json::array()}, {"album", Json::array()}, {"song", Json::array()}}}};
        return with_db(call, [&](Database& db) -> Outcome {
            std::optional<Failure> failure;
            auto followed = followed_artists(db, call.user.id);
            if (!followed) return internal_failure(followed.error());
            auto artists = search_part(
                db, call, match, "artistCount", "artistOffset", kArtistSelect, "artist_search", "artist_id", "a",
                [&](const Query& q) { return artist_json(q, followed.value()); }, failure);
            if (failure) return *failure;
            if (!artists) return internal_failure(artists.error());
            auto albums = search_part(db, call, match, "albumCount", "albumOffset", kAlbumSelect, "album_search",
                                      "album_id", "al", album_json, failure);
            if (failure) return *failure;
            if (!albums) return internal_failure(albums.error());
            auto songs = search_part(db, call, match, "songCount", "songOffset", kSongSelect, "track_search",
                                     "track_id", "t", song_json, failure);
            if (failure) return *failure;
            if (!songs) return internal_failure(songs.error());
            return Json{
                {"searchResult3", {{"artist", artists.value()}, {"album", albums.value()}, {"song", songs.value()}}}};
        });
    };
}

}  // namespace orvel::catalogue::subsonic
