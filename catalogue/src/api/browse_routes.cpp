// The library's lists over HTTP, each paged with an opaque cursor (list_cursor.h):
//   GET /api/browse/artists  [cursor] [limit]: artists by sort name; the first page adds the A to Z
//                            index (each letter with its count and a cursor that starts there) and the total
//   GET /api/browse/albums   [sort=name|artist|year|added|played] [genre] [yearFrom] [yearTo]
//                            [type=album|ep|single|compilation] [cursor] [limit]; the first page adds the total
//   GET /api/browse/genres   [cursor] [limit]: genres by name with their release and track counts
//   GET /api/browse/recent   [genre] [yearFrom] [yearTo] [type] [cursor] [limit]: releases newest added first
// Bad input (an unknown order, type or genre, a year that is not one, a page size outside 1 to 200,
// a cursor that does not parse, belongs to another list or has expired) answers 400 with a message.
#include "catalogue/src/api/http_io.h"
#include "catalogue/src/api/list_cursor.h"
#include "catalogue/src/api/routes.h"
#include "catalogue/src/catalogue/image_address.h"
#include "catalogue/src/catalogue/library_lists.h"
#include "common/text/ascii.h"

#include <charconv>
#include <ctime>

namespace orvel::catalogue {
namespace {

constexpr int kDefaultPageSize = 50;
constexpr int kLargestPageSize = 200;

// What a request asks for, or the reason it cannot be answered.
struct ListRequest {
    int limit = kDefaultPageSize;
    // Unset for the first page; otherwise the position to go on from.
    std::optional<Json> key;
    // When not empty, it is the text of a 400 answer and the other fields must not be used.
    std::string problem;
};

// from_chars must consume the whole text: "12a" stops early, and " 12" and "+12" do not parse at
// all. Numbers too large for 64 bits come back through ec. Callers trim first, so surrounding
// spaces are accepted there.
std::optional<std::int64_t> whole_number(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The page size and the cursor's key, checked against the shape of `list`'s keys (`types`: 's' text,
// 'n' number).
ListRequest read_list_request(const http::Request& req, const std::string& list, std::string_view types) {
    ListRequest request;
    // An empty limit is refused, as it is not a number, while an empty cursor below simply means
    // the first page.
    if (auto limit = req.query_value("limit")) {
        auto n = whole_number(trimmed(*limit));
        if (!n || *n < 1 || *n > kLargestPageSize) {
            request.problem = "limit must be a whole number from 1 to " + std::to_string(kLargestPageSize);
            return request;
        }
        request.limit = static_cast<int>(*n);
    }
    if (auto cursor = req.query_value("cursor"); cursor && !cursor->empty()) {
        auto decoded = decode_list_cursor(*cursor, list, now_seconds());
        if (!decoded.key) {
            request.problem = decoded.problem;
            return request;
        }
        // For the types "sn" the key must have exactly two parts, a string and then an integer.
        // The callers read the parts with get<>, which throws on a wrong type, so nothing may skip
        // this check.
        bool shaped = decoded.key->size() == types.size();
        for (std::size_t i = 0; shaped && i < types.size(); ++i)
            shaped = types[i] == 's' ? (*decoded.key)[i].is_string() : (*decoded.key)[i].is_number_integer();
        if (!shaped) {
            request.problem = "The cursor is not one this list handed out";
            return request;
        }
        request.key = decoded.key;
    }
    return request;
}

// Runs `body` with a connection that is held only for the call. If none can be had, it answers 500
// and never runs `body`; otherwise `body` must send the response itself. Since it runs before this
// returns, lambdas may capture locals by reference.
template <typename Body>
void with_database(ServiceContext& ctx, http::ResponseWriter& out, Body body) {
    auto db = ctx.pool.acquire();
    if (!db) return send_internal_error(out, db.error());
    body(**db);
}

// Optional fields are left out when they have no value instead of being sent as null.
Json artist_json(const ArtistEntry& artist, const std::string& image_base) {
    Json item{{"id", std::to_string(artist.id)},
              {"name", artist.name},
              {"letter", artist.letter},
              {"albumCount", artist.album_count},
              {"trackCount", artist.track_count}};
    if (!artist.sort_name.empty()) item["sortName"] = artist.sort_name;
    if (artist.image_id) item["picture"] = relayed_image_address(image_base, *artist.image_id);
    if (artist.musicbrainz_id) item["musicBrainzId"] = *artist.musicbrainz_id;
    return item;
}

// Unlike an artist's picture, `cover` is present even without an image, built from an empty id;
// year and musicBrainzId are left out when unset.
Json album_json(const AlbumEntry& album, const std::string& image_base) {
    Json item{{"id", std::to_string(album.id)},
              {"title", album.title},
              {"artist", album.artist},
              {"cover", relayed_image_address(image_base, album.cover_id.value_or(""))},
              {"type", album.type},
              {"trackCount", album.track_count},
              {"genres", album.genres}};
    if (album.year) item["year"] = *album.year;
    if (album.musicbrainz_id) item["musicBrainzId"] = *album.musicbrainz_id;
    return item;
}

// The key carries the values of all the sort orders, whichever one is in use. The order of the
// parts must agree with album_key_from and with the "ssnnnn" that answer_albums checks, so the
// three change together.
Json album_key_json(const AlbumKey& key) {
    return Json::array({key.title_key, key.artist_key, key.year_key, key.added_at, key.play_count, key.id});
}

// Reads parts by position and type without checking, so it may only be given a key that
// read_list_request has accepted.
AlbumKey album_key_from(const Json& key) {
    return {key[0].get<std::string>(),  key[1].get<std::string>(),  key[2].get<std::int64_t>(),
            key[3].get<std::int64_t>(), key[4].get<std::int64_t>(), key[5].get<std::int64_t>()};
}

// Reads the release filters of a request; answers 400 itself and returns nothing when one is bad.
std::optional<AlbumFilter> read_album_filter(const http::Request& req, http::ResponseWriter& out, Database& db,
                                             std::string& signature) {
    AlbumFilter filter;
    // A blank genre counts as no filter, like the blank years below.
    if (auto genre = req.query_value("genre"); genre && !trimmed(*genre).empty()) {
        auto found = genre_named(db, trimmed(*genre));
        if (!found) {
            send_internal_error(out, found.error());
            return std::nullopt;
        }
        if (!found.value()) {
            send_error(out, 400, "Unknown genre: " + trimmed(*genre));
            return std::nullopt;
        }
        // The id goes into the signature in place of the typed text, so spellings that find the
        // same genre share their cursors.
        filter.genre_id = found.value()->id;
    }
    // Pairs each parameter with the field it fills, so both years go through the same checks. The
    // range is tested on the 64-bit value before it is narrowed to int.
    for (auto [name, field] : {std::pair{"yearFrom", &filter.year_from}, std::pair{"yearTo", &filter.year_to}}) {
        auto text = req.query_value(name);
        if (!text || trimmed(*text).empty()) continue;
        auto year = whole_number(trimmed(*text));
        if (!year || *year < 1 || *year > 9999) {
            send_error(out, 400, std::string(name) + " must be a year from 1 to 9999");
            return std::nullopt;
        }
        *field = static_cast<int>(*year);
    }
    // Equal years are allowed and select a single year.
    if (filter.year_from && filter.year_to && *filter.year_from > *filter.year_to) {
        send_error(out, 400, "yearFrom must not be after yearTo");
        return std::nullopt;
    }
    if (auto type = req.query_value("type"); type && !type->empty()) {
        filter.type = release_type_named(*type);
        if (!filter.type) {
            send_error(out, 400, "type must be one of album, ep, single, compilation");
            return std::nullopt;
        }
    }
    // Genre 7 from 1990 with no end year and no type adds "|g7|y1990-|t"; no filters at all add
    // "|g|y-|t". As the signature names the list inside the cursor, a cursor made under other
    // filters is refused instead of continuing at a position that means nothing here.
    signature += "|g" + (filter.genre_id ? std::to_string(*filter.genre_id) : "") + "|y" +
                 (filter.year_from ? std::to_string(*filter.year_from) : "") + "-" +
                 (filter.year_to ? std::to_string(*filter.year_to) : "") + "|t" +
                 (filter.type ? release_type_name(*filter.type) : "");
    return filter;
}

void answer_albums(const http::Request& req, http::ResponseWriter& out, Database& db, const std::string& image_base,
                   AlbumOrder order, std::string signature) {
    // Has to come before read_list_request: it completes `signature`, which the cursor is checked
    // against. The parameter is taken by value, so the additions stay within this request.
    auto filter = read_album_filter(req, out, db, signature);
    if (!filter) return;
    auto request = read_list_request(req, signature, "ssnnnn");
    if (!request.problem.empty()) return send_error(out, 400, request.problem);
    std::optional<AlbumKey> after;
    if (request.key) after = album_key_from(*request.key);
    auto page = list_albums(db, order, *filter, after, request.limit);
    if (!page) return send_internal_error(out, page.error());
    Json items = Json::array();
    for (const auto& album : page->items) items.push_back(album_json(album, image_base));
    // `next` is sent on every page, and null tells the client that this was the last one.
    Json reply{{"items", items}, {"next", nullptr}};
    // The last item's key becomes the next starting point. back() needs a page that is not empty,
    // so list_albums must not report more without returning items.
    if (page->more)
        reply["next"] = encode_list_cursor(signature, album_key_json(page->items.back().key), now_seconds());
    // Counted only for the first page, with the same filter as the items; later pages leave
    // `total` out.
    if (!after) {
        auto total = count_albums(db, *filter);
        if (!total) return send_internal_error(out, total.error());
        reply["total"] = total.value();
    }
    send_json(out, 200, reply);
}

}  // namespace

void add_browse_routes(Router& router, ServiceContext& ctx) {
    router.add("GET", "/api/browse/artists", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        // The key is the sort key and then the id, which separates artists whose sort keys are
        // equal.
        auto request = read_list_request(req, "artists", "sn");
        if (!request.problem.empty()) return send_error(out, 400, request.problem);
        with_database(ctx, out, [&](Database& db) {
            std::optional<ArtistKey> after;
            if (request.key)
                after = ArtistKey{(*request.key)[0].get<std::string>(), (*request.key)[1].get<std::int64_t>()};
            auto page = list_artists(db, after, request.limit);
            if (!page) return send_internal_error(out, page.error());
            Json items = Json::array();
            for (const auto& artist : page->items) items.push_back(artist_json(artist, ctx.image_base));
            Json reply{{"items", items}, {"next", nullptr}};
            // Read once, so every cursor handed out with this page carries the same time.
            auto now = now_seconds();
            if (page->more)
                reply["next"] = encode_list_cursor(
                    "artists", Json::array({page->items.back().key.sort_key, page->items.back().key.id}), now);
            if (!after) {
                auto letters = artist_index(db);
                if (!letters) return send_internal_error(out, letters.error());
                auto total = artist_total(db);
                if (!total) return send_internal_error(out, total.error());
                Json index = Json::array();
                // Each letter gets a cursor made of its first sort key and id 0. Paging resumes
                // after that pair, so with ids from 1 upwards the first artist of the letter is
                // still included.
                for (const auto& letter : letters.value()) {
                    index.push_back(
                        {{"letter", letter.letter},
                         {"count", letter.count},
                         {"cursor", encode_list_cursor("artists", Json::array({letter.start.sort_key, 0}), now)}});
                }
                reply["index"] = index;
                reply["total"] = total.value();
            }
            send_json(out, 200, reply);
        });
    });

    router.add("GET", "/api/browse/albums", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        // A missing and an empty sort both mean "name". The signature below uses the same
        // fallback, so "sort=" and "sort=name" can continue each other's cursors.
        auto sort = req.query_value("sort").value_or("name");
        auto order = album_order_named(sort.empty() ? "name" : sort);
        // Answered before a connection is taken from the pool.
        if (!order) return send_error(out, 400, "sort must be one of name, artist, year, added, played");
        with_database(ctx, out, [&](Database& db) {
            // The sort order is part of the list's name, for example "albums:year", because a
            // position in one order is no use in another.
            answer_albums(req, out, db, ctx.image_base, *order, "albums:" + (sort.empty() ? "name" : sort));
        });
    });

    router.add("GET", "/api/browse/recent", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        // The albums list in its added order, with the same filters and the same total on the
        // first page. Its own name keeps its cursors apart from those of "albums:added", and a
        // sort parameter is not read.
        with_database(ctx, out,
                      [&](Database& db) { answer_albums(req, out, db, ctx.image_base, AlbumOrder::added, "recent"); });
    });

    router.add("GET", "/api/browse/genres", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        // The name alone is the key, so paging relies on no two genres sharing one.
        auto request = read_list_request(req, "genres", "s");
        if (!request.problem.empty()) return send_error(out, 400, request.problem);
        with_database(ctx, out, [&](Database& db) {
            std::optional<std::string> after;
            if (request.key) after = (*request.key)[0].get<std::string>();
            auto page = list_genres(db, after, request.limit);
            if (!page) return send_internal_error(out, page.error());
            Json items = Json::array();
            for (const auto& genre : page->items)
                items.push_back(
                    {{"name", genre.name}, {"albumCount", genre.album_count}, {"trackCount", genre.track_count}});
            // This list sends neither a total nor an index, on the first page or later.
            Json reply{{"items", items}, {"next", nullptr}};
            if (page->more)
                reply["next"] = encode_list_cursor("genres", Json::array({page->items.back().name}), now_seconds());
            send_json(out, 200, reply);
        });
    });
}

}  // namespace orvel::catalogue
