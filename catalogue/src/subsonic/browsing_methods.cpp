// getIndexes, getArtists, getArtist, getAlbum, getSong, getGenres, getArtistInfo2, getAlbumInfo2,
// getTopSongs, getSimilarSongs2.
#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/catalogue/image_address.h"
#include "catalogue/src/subsonic/artist_index.h"
#include "catalogue/src/subsonic/items.h"
#include "catalogue/src/subsonic/methods.h"

#include <algorithm>

namespace orvel::catalogue::subsonic {
namespace {

// Upper bound on count for getTopSongs and getSimilarSongs2, which both answer through top_songs.
constexpr std::int64_t kMostSongs = 500;

// An id argument that names a row: a missing one is error 10, one that cannot exist error 70.
std::variant<std::int64_t, Failure> id_arg(const MethodArgs& args, std::string_view key, std::string_view what) {
    auto text = required(args, key);
    if (auto* failure = std::get_if<Failure>(&text)) return *failure;
    auto id = parse_id(std::get<std::string>(text));
    if (!id) return not_found(what);
    return *id;
}

// Artists as index entries {name, artist: [...]}, A to Z by sort name.
Outcome artist_index(Call& call, const char* member, bool with_modified) {
    return with_db(call, [&](Database& db) -> Outcome {
        // Follows are read once into a map, so starring an artist is a look-up and not one more
        // query per row.
        auto followed = followed_artists(db, call.user.id);
        if (!followed) return internal_failure(followed.error());
        // The library's own sort names and letters where its browse index has them.
        auto artists = collect(db, kArtistSelect, call.user.id, {}, [&](const Query& q) {
            auto artist = artist_json(q, followed.value());
            auto sorted = q.text(4).empty() ? sort_name(q.text(1)) : q.text(4);
            artist["sortName"] = sorted;
            artist["letter"] = q.text(5).empty() ? index_letter(sorted) : q.text(5);
            auto key = q.text(6);
            if (key.empty()) {
                key = sorted;
                std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
            }
            artist["key"] = key;
            return artist;
        });
        if (!artists) return internal_failure(artists.error());
        auto list = artists.value();
        // The grouping below needs the list in key order. The sort is stable, so artists with
        // equal keys stay in the order the query gave them, and get_ref compares the strings
        // without copying them.
        std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) {
            return a["key"].get_ref<const std::string&>() < b["key"].get_ref<const std::string&>();
        });
        Json indexes = Json::array();
        for (auto& artist : list) {
            // letter and key serve only grouping and sorting, so they leave the object before it
            // is sent, while sortName stays. The letter is copied out first because the erase
            // removes it.
            auto letter = artist["letter"].get<std::string>();
            artist.erase("letter");
            artist.erase("key");
            // A new entry opens when the letter differs from the last entry's: letters A, B, B
            // give an A with one artist and a B with two. The empty test must come first, as an
            // empty array has no last element.
            if (indexes.empty() || indexes.back()["name"] != letter)
                indexes.push_back(Json{{"name", letter}, {"artist", Json::array()}});
            indexes.back()["artist"].push_back(std::move(artist));
        }
        // "#" names sort after the letters.
        std::stable_partition(indexes.begin(), indexes.end(), [](const Json& i) { return i["name"] != "#"; });
        Json body{{"ignoredArticles", kIgnoredArticles}, {"index", indexes}};
        if (with_modified) body["lastModified"] = 0;
        return Json{{member, body}};
    });
}

std::string absolute_image(Call& call, const std::string& image_id, int size) {
    if (image_id.empty()) return "";
    // Without a Host header the address still gets a host part, the loopback one.
    auto host = call.req.headers.get("Host").value_or("127.0.0.1");
    return "http://" + host + relayed_image_address(call.ctx.image_base, image_id, size);
}

// Completes an album object already built by album_json. Songs run by disc and then track, so disc
// 1 track 9 comes before disc 2 track 1, and the id settles ties so that the order is the same on
// each call. An album without songs gets an empty array.
Outcome songs_of_album(Database& db, Call& call, std::int64_t album_id, Json album) {
    auto songs = collect(db, kSongSelect + "WHERE t.album_id = ?1 ORDER BY t.disc_number, t.track_number, t.id",
                         call.user.id, {{album_id}}, song_json);
    if (!songs) return internal_failure(songs.error());
    album["song"] = songs.value();
    return Json{{"album", album}};
}

// sql_where is the text that follows kSongSelect, so it may start with joins. It must number its
// parameters from ?1 in the order of binds and leave the next number free, which the limit takes.
Outcome top_songs(Database& db, Call& call, const std::string& sql_where, const std::vector<Bind>& binds,
                  const char* member) {
    auto count = clamped_int(call.args, "count", 50, 0, kMostSongs);
    if (auto* failure = std::get_if<Failure>(&count)) return *failure;
    auto all = binds;
    all.push_back({std::get<std::int64_t>(count)});
    // getTopSongs passes one bind, so its limit is ?2; getSimilarSongs2 passes two, so its limit
    // is ?3.
    auto limit = "?" + std::to_string(all.size());
    auto songs = collect(db, kSongSelect + sql_where + " ORDER BY t.popularity DESC, t.id LIMIT " + limit, call.user.id,
                         all, song_json);
    if (!songs) return internal_failure(songs.error());
    return Json{{member, {{"song", songs.value()}}}};
}

// Artists sharing a genre with the artist, those sharing most first.
const std::string kSimilarArtists =
    "SELECT other.artist_id FROM (SELECT DISTINCT t.genre FROM tracks t JOIN track_artists ta ON ta.track_id = t.id "
    "WHERE ta.artist_id = ?1 AND t.genre <> '') g JOIN tracks t2 ON t2.genre = g.genre JOIN track_artists other ON "
    "other.track_id = t2.id WHERE other.artist_id <> ?1 GROUP BY other.artist_id ORDER BY COUNT(*) DESC, "
    "other.artist_id LIMIT ?2";

}  // namespace

void add_browsing_methods(MethodTable& table) {
    // Both calls share one builder and differ in the member name and in lastModified, which only
    // getIndexes carries.
    table["getIndexes"] = [](Call& call) { return artist_index(call, "indexes", true); };
    table["getArtists"] = [](Call& call) { return artist_index(call, "artists", false); };

    table["getArtist"] = [](Call& call) -> Outcome {
        // Checked before with_db is called, so a missing or malformed id is answered without any
        // database work.
        auto id = id_arg(call.args, "id", "Artist");
        if (auto* failure = std::get_if<Failure>(&id)) return *failure;
        return with_db(call, [&](Database& db) -> Outcome {
            auto followed = followed_artists(db, call.user.id);
            if (!followed) return internal_failure(followed.error());
            auto artists = collect(db, kArtistSelect + "WHERE a.id = ?1", call.user.id, {{std::get<std::int64_t>(id)}},
                                   [&](const Query& q) { return artist_json(q, followed.value()); });
            if (!artists) return internal_failure(artists.error());
            // Tested apart from the albums, so an unknown artist is an error while a known one
            // without albums gets an empty list.
            if (artists->empty()) return not_found("Artist");
            // Newest albums come first. SQLite ranks null below every number, so in this
            // descending order albums without a year come last.
            auto albums = collect(db,
                                  kAlbumSelect +
                                      "JOIN album_artists x ON x.album_id = al.id WHERE x.artist_id = ?1 ORDER BY "
                                      "al.year DESC, al.title COLLATE NOCASE",
                                  call.user.id, {{std::get<std::int64_t>(id)}}, album_json);
            if (!albums) return internal_failure(albums.error());
            auto artist = (*artists)[0];
            artist["album"] = albums.value();
            return Json{{"artist", artist}};
        });
    };

    table["getAlbum"] = [](Call& call) -> Outcome {
        auto id = id_arg(call.args, "id", "Album");
        if (auto* failure = std::get_if<Failure>(&id)) return *failure;
        return with_db(call, [&](Database& db) -> Outcome {
            auto albums = collect(db, kAlbumSelect + "WHERE al.id = ?1", call.user.id, {{std::get<std::int64_t>(id)}},
                                  album_json);
            if (!albums) return internal_failure(albums.error());
            if (albums->empty()) return not_found("Album");
            // The album's own row is read first: songs_of_album cannot tell an unknown album from
            // one without songs.
            return songs_of_album(db, call, std::get<std::int64_t>(id), (*albums)[0]);
        });
    };

    table["getSong"] = [](Call& call) -> Outcome {
        auto id = id_arg(call.args, "id", "Song");
        if (auto* failure = std::get_if<Failure>(&id)) return *failure;
        return with_db(call, [&](Database& db) -> Outcome {
            // kSongSelect joins albums with an inner join, so a track whose album row is absent is
            // also answered as not found.
            auto songs =
                collect(db, kSongSelect + "WHERE t.id = ?1", call.user.id, {{std::get<std::int64_t>(id)}}, song_json);
            if (!songs) return internal_failure(songs.error());
            if (songs->empty()) return not_found("Song");
            return Json{{"song", (*songs)[0]}};
        });
    };

    table["getGenres"] = [](Call& call) -> Outcome {
        return with_db(call, [&](Database& db) -> Outcome {
            // An album counts under each genre its tracks carry: one with 3 Jazz and 2 Blues songs
            // adds 3 songs and 1 album to Jazz, and 2 songs and 1 album to Blues. The test against
            // the empty string drops null genres too, since a comparison with null is not true.
            auto genres =
                collect(db,
                        "SELECT genre, COUNT(*), COUNT(DISTINCT album_id) FROM tracks WHERE genre <> '' "
                        "GROUP BY genre ORDER BY genre COLLATE NOCASE",
                        call.user.id, {}, [](const Query& q) {
                            return Json{{"value", q.text(0)}, {"songCount", q.int64(1)}, {"albumCount", q.int64(2)}};
                        });
            if (!genres) return internal_failure(genres.error());
            return Json{{"genres", {{"genre", genres.value()}}}};
        });
    };

    table["getArtistInfo2"] = [](Call& call) -> Outcome {
        auto id = id_arg(call.args, "id", "Artist");
        if (auto* failure = std::get_if<Failure>(&id)) return *failure;
        auto count = clamped_int(call.args, "count", 20, 0, 100);
        if (auto* failure = std::get_if<Failure>(&count)) return *failure;
        return with_db(call, [&](Database& db) -> Outcome {
            // Queried directly because kArtistSelect has no biography column. This row also shows
            // whether the artist exists.
            auto q = db.query("SELECT biography, image_id FROM artists WHERE id = ?1");
            if (!q) return internal_failure(q.error());
            q->bind(1, std::get<std::int64_t>(id));
            auto row = q->step();
            if (!row) return internal_failure(row.error());
            if (!row.value()) return not_found("Artist");
            auto biography = q->text(0);
            auto image = q->text(1);
            // Columns can be read only while their row is current, so both texts are taken before
            // the reset. The reset ends this read before more statements run on the same
            // connection.
            q->reset();
            Json info = Json::object();
            if (!biography.empty()) info["biography"] = biography;
            if (!image.empty()) {
                info["smallImageUrl"] = absolute_image(call, image, 160);
                info["mediumImageUrl"] = absolute_image(call, image, 320);
                info["largeImageUrl"] = absolute_image(call, image, 640);
            }
            auto followed = followed_artists(db, call.user.id);
            if (!followed) return internal_failure(followed.error());
            // kSimilarArtists takes the artist as ?1 and its limit as ?2, so the binds must keep
            // this order. It ranks by tracks in the shared genres, not by the number of genres: 10
            // tracks in one shared genre beat 3 in each of two, which make 6. A count of 0 gives
            // an empty list.
            auto similar = collect(db, kArtistSelect + "JOIN (" + kSimilarArtists + ") s ON s.artist_id = a.id",
                                   call.user.id, {{std::get<std::int64_t>(id)}, {std::get<std::int64_t>(count)}},
                                   [&](const Query& row) { return artist_json(row, followed.value()); });
            if (!similar) return internal_failure(similar.error());
            info["similarArtist"] = similar.value();
            return Json{{"artistInfo2", info}};
        });
    };

    table["getAlbumInfo2"] = [](Call& call) -> Outcome {
        auto id = id_arg(call.args, "id", "Album");
        if (auto* failure = std::get_if<Failure>(&id)) return *failure;
        return with_db(call, [&](Database& db) -> Outcome {
            auto q = db.query("SELECT cover_id FROM albums WHERE id = ?1");
            if (!q) return internal_failure(q.error());
            q->bind(1, std::get<std::int64_t>(id));
            auto row = q->step();
            if (!row) return internal_failure(row.error());
            if (!row.value()) return not_found("Album");
            auto cover = q->text(0);
            // Starts as an object because a default Json is null: an album without a cover is
            // answered with {} and not null.
            Json info = Json::object();
            if (!cover.empty()) {
                info["smallImageUrl"] = absolute_image(call, cover, 160);
                info["mediumImageUrl"] = absolute_image(call, cover, 320);
                info["largeImageUrl"] = absolute_image(call, cover, 640);
            }
            // The member is albumInfo without the 2, as the Subsonic API has it, unlike
            // artistInfo2 above.
            return Json{{"albumInfo", info}};
        });
    };

    table["getTopSongs"] = [](Call& call) -> Outcome {
        auto artist = required(call.args, "artist");
        if (auto* failure = std::get_if<Failure>(&artist)) return *failure;
        return with_db(call, [&](Database& db) {
            // The artist is given by name, so an unknown one yields an empty list and no error.
            // NOCASE folds only ASCII letters. The bind leaves its number unset, because collect
            // would prefer a number to the text.
            return top_songs(db, call,
                             "JOIN track_artists x ON x.track_id = t.id JOIN artists a ON a.id = x.artist_id WHERE "
                             "a.name = ?1 COLLATE NOCASE",
                             {{std::nullopt, std::get<std::string>(artist)}}, "topSongs");
        });
    };

    table["getSimilarSongs2"] = [](Call& call) -> Outcome {
        auto id = id_arg(call.args, "id", "Artist");
        if (auto* failure = std::get_if<Failure>(&id)) return *failure;
        return with_db(call, [&](Database& db) -> Outcome {
            // An artist with nothing similar also yields no songs, so existence is asked
            // separately to tell the two cases apart.
            auto known = db.query("SELECT 1 FROM artists WHERE id = ?1");
            if (!known) return internal_failure(known.error());
            known->bind(1, std::get<std::int64_t>(id));
            auto row = known->step();
            if (!row) return internal_failure(row.error());
            if (!row.value()) return not_found("Artist");
            known->reset();
            // Up to 100 similar artists supply the songs, and count then limits the songs
            // themselves. The artist is not in that list, but a track shared with one who is can
            // still appear.
            return top_songs(db, call,
                             "WHERE t.id IN (SELECT ta.track_id FROM track_artists ta WHERE ta.artist_id IN (" +
                                 kSimilarArtists + "))",
                             {{std::get<std::int64_t>(id)}, {100}}, "similarSongs2");
        });
    };
}

}  // namespace orvel::catalogue::subsonic
