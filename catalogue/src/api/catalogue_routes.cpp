/*
 * Answers the catalogue's read requests (search, artist, album and track pages, recommendations,
 * lyrics) and the translation of lyrics. The handlers capture the ServiceContext by reference, so
 * it must outlive the router. Handlers that read the catalogue go through with_reader, which lends
 * them a CatalogueReader for one request; those with a single page to show hand it to answer_page,
 * which tells a failure from a missing item. The translation handlers take no pooled connection
 * themselves and work on ctx.translation, with language codes put in lower case first.
 * Recommendations also read the session, to join the user's listens with the ids the page sends.
 */
#include "catalogue/src/api/http_io.h"
#include "catalogue/src/api/routes.h"
#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/listens/listen_recorder.h"
#include "catalogue/src/translation/translation_pairs.h"
#include "common/text/ascii.h"

#include <cctype>
#include <string_view>
#include <vector>

namespace orvel::catalogue {
namespace {

// 20480 bytes, not characters, so text in a multi-byte script reaches the limit with fewer
// letters. The 1 MiB bound on the whole body has been applied before this one.
constexpr std::size_t kMaxTranslateBytes = 20 * 1024;

// Runs `body` with a reader on a pooled connection; answers 500 when no connection can be had.
template <typename Body>
void with_reader(ServiceContext& ctx, http::ResponseWriter& out, Body body, PoolUse use = PoolUse::any) {
    // The connection is held until `body` returns, so a body must send its answer before then and
    // keep no reference to the reader.
    auto db = ctx.pool.acquire(use);
    if (!db) return send_internal_error(out, db.error());
    // The first dereference opens the Result, the second the pooled handle inside it.
    CatalogueReader reader(**db, ctx.image_base);
    body(reader);
}

// Three outcomes: a failed read answers 500, a read that found nothing answers 404 with `missing`,
// and a found page answers 200. The error test has to come first, because value() has a meaning
// only on success.
void answer_page(http::ResponseWriter& out, const Result<std::optional<Json>>& page, std::string_view missing) {
    if (!page) return send_internal_error(out, page.error());
    if (!page.value()) return send_error(out, 404, missing);
    send_json(out, 200, *page.value());
}

// Checks the form only: "en" and "NOB" pass, "e" and "pt-BR" do not (too short, and '-' is no
// letter). Either case passes, so callers lower the code before looking it up; whether a pair
// exists for it is decided later.
bool valid_language_code(std::string_view code) {
    if (code.size() < 2 || code.size() > 8) return false;
    // isalpha is undefined for negative values, which the bytes of UTF-8 text can be in a plain
    // char; hence the cast.
    for (char c : code)
        if (!std::isalpha(static_cast<unsigned char>(c))) return false;
    return true;
}

// The listener's recent plays, "12,7,40": ids that are not track ids are passed over, and only the
// first kPlayedIds count, so a long address costs no more than a short one.
constexpr std::size_t kPlayedIds = 50;

// "12,x,40" gives 12 and 40: each round cuts the piece before the next comma, keeps it if it
// parses, and drops it together with its comma. An empty text gives an empty list.
std::vector<std::int64_t> played_ids(std::string_view text) {
    std::vector<std::int64_t> ids;
    while (!text.empty() && ids.size() < kPlayedIds) {
        auto comma = text.find(',');
        if (auto id = parse_id(trimmed(text.substr(0, comma)))) ids.push_back(*id);
        // The last piece has no comma. Going on would compute npos + 1, which wraps to 0, so
        // nothing would be removed and the same piece would be read again.
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return ids;
}

// The signed-in user's latest listens (from the page and from other clients), newest first; none
// without a session.
Result<std::vector<std::int64_t>> listened_ids(ServiceContext& ctx, const http::Request& req) {
    // Unlike acting_user, this sends no 401: recommendations are open to visitors, so a missing
    // cookie or an ended session gives an empty list. Only a failed lookup or query comes back as
    // an error.
    auto token = cookie_value(req, kSessionCookie);
    if (!token) return std::vector<std::int64_t>();
    auto user = ctx.accounts.user_for_session(*token);
    if (!user) return user.error();
    if (!user.value()) return std::vector<std::int64_t>();
    auto db = ctx.pool.acquire();
    if (!db) return db.error();
    // The newest-first order matters to the caller, which takes the front element as the last
    // play.
    return recent_listens(**db, user.value()->id, static_cast<int>(kPlayedIds));
}

// Lyrics through Apertium, offline. The text is bounded (413 over kMaxTranslateBytes) and so is the
// time the translator may take; a pair of languages without a route answers 422 naming them.
void answer_translation(TranslationPairs& pairs, http::ResponseWriter& out, const std::string& text,
                        const std::string& source, const std::string& target) {
    // Tested before the languages, so an oversized text gets 413 whatever pair was asked for.
    if (text.size() > kMaxTranslateBytes) return send_error(out, 413, "The text to translate is over 20 KB");
    auto unroutable = [&](const std::string& message) {
        send_json(out, 422, Json{{"error", message}, {"sourceLang", source}, {"targetLang", target}});
    };
    // `source` is empty when the request left sourceLang out or sent it as null or "". Caught
    // here, the message can say that the language is unknown instead of naming an empty one.
    if (source.empty())
        return unroutable("The language of the text is unknown, so it cannot be translated into " +
                          language_name(target));
    // Nothing to translate: the text goes back unchanged and the translator is not run. The
    // comparison relies on the handler having lowered both codes, so "EN" and "en" meet here.
    if (source == target) return send_json(out, 200, Json{{"translatedText", text}, {"targetLang", target}});
    auto route = pairs.route(source, target);
    if (!route)
        return unroutable("No translation from " + language_name(source) + " to " + language_name(target) +
                          " is available");
    // From here on a route exists, so a failure is the service's own and answers 500 rather than
    // 422.
    auto translated = pairs.translate(*route, text);
    if (!translated) return send_internal_error(out, translated.error());
    send_json(out, 200, Json{{"translatedText", translated.value()}, {"targetLang", target}});
}

// Used for both forms of the targets answer, so an entry has the same fields whether one source or
// all of them were asked for.
Json targets_json(TranslationPairs& pairs, const std::string& source) {
    Json targets = Json::array();
    for (const auto& target : pairs.targets(source))
        targets.push_back(Json{{"code", target.code}, {"name", language_name(target.code)}, {"via", target.via}});
    return targets;
}

// What a text in one language can be translated into, so that the page offers only those; without
// a source, every language some pair starts from with its targets.
void answer_translation_targets(TranslationPairs& pairs, http::Request& req, http::ResponseWriter& out) {
    // An absent key and an empty one differ: without `source` the full list is sent, while
    // "?source=" goes on to the checks below.
    auto source = req.query_value("source");
    if (!source) {
        Json sources = Json::array();
        for (const auto& code : pairs.sources())
            sources.push_back(
                Json{{"code", code}, {"name", language_name(code)}, {"targets", targets_json(pairs, code)}});
        return send_json(out, 200, Json{{"sources", sources}});
    }
    // " EN " becomes "en" before it is checked, looked up and echoed in the answer.
    auto code = lower(trimmed(*source));
    if (!code.empty() && !valid_language_code(code)) return send_error(out, 400, "source must be a language code");
    // A blank source is not an error: it answers 200 with an empty target list, as for a text
    // whose language is not known.
    send_json(out, 200, Json{{"source", code}, {"targets", code.empty() ? Json::array() : targets_json(pairs, code)}});
}

}  // namespace

void add_catalogue_routes(Router& router, ServiceContext& ctx) {
    router.add("GET", "/api/search", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        // A `return` in the body leaves only the lambda, and with_reader does nothing after it, so
        // each branch sends exactly one answer. This path asks the pool with PoolUse::search,
        // given as the last argument, where the others use the default.
        with_reader(
            ctx, out,
            [&](CatalogueReader& reader) {
                // The keys are tried in the order q, a, id and the first one present decides:
                // "?q=x&id=5" is a text search and the id is ignored. Presence counts, even with
                // an empty value.
                if (auto q = req.query_value("q")) {
                    auto reply = reader.search(*q);
                    if (!reply) return send_internal_error(out, reply.error());
                    return send_json(out, 200, reply.value());
                }
                if (auto a = req.query_value("a")) {
                    auto reply = reader.search_artists(*a);
                    if (!reply) return send_internal_error(out, reply.error());
                    // No artists found is a 404, but the body is still the empty result, so a
                    // client can read it in the same way as a 200.
                    return send_json(out, reply->empty() ? 404 : 200, reply.value());
                }
                if (auto id = req.query_value("id")) {
                    auto reply = reader.track_item(*id);
                    if (!reply) return send_internal_error(out, reply.error());
                    // As above, an unknown track answers 404 with an empty array in place of an
                    // error object.
                    return send_json(out, reply.value() ? 200 : 404, reply.value() ? *reply.value() : Json::array());
                }
                send_error(out, 400, "Give one of the query keys q, a or id");
            },
            PoolUse::search);
    });

    router.add("GET", "/api/artist/*", [&ctx](http::Request&, http::ResponseWriter& out, const Params& p) {
        with_reader(ctx, out,
                    [&](CatalogueReader& reader) { answer_page(out, reader.artist_page(p[0]), "Artist not found"); });
    });
    router.add("GET", "/api/album/:id", [&ctx](http::Request&, http::ResponseWriter& out, const Params& p) {
        with_reader(ctx, out,
                    [&](CatalogueReader& reader) { answer_page(out, reader.album_page(p[0]), "Album not found"); });
    });
    router.add("GET", "/api/track/:id", [&ctx](http::Request&, http::ResponseWriter& out, const Params& p) {
        with_reader(ctx, out,
                    [&](CatalogueReader& reader) { answer_page(out, reader.track_page(p[0]), "Track not found"); });
    });

    router.add("GET", "/api/recommendations", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        // Runs before with_reader, so the connection used for the listens has left its scope when
        // the reader's is acquired; a request does not hold two at once.
        auto listened = listened_ids(ctx, req);
        if (!listened) return send_internal_error(out, listened.error());
        with_reader(ctx, out, [&](CatalogueReader& reader) {
            auto id = req.query_value("id");
            auto played = played_ids(req.query_value("history").value_or(""));
            // The page's ids come first, then the account's listens: at most 50 + 50 = 100. A
            // track in both appears twice, since nothing is merged here.
            played.insert(played.end(), listened->begin(), listened->end());
            if ((!id || trimmed(*id).empty()) && !listened->empty()) {
                // A signed-in listener's opening selection follows what they played last, on any client.
                auto reply = reader.related_tracks(std::to_string(listened->front()), played);
                if (!reply) return send_internal_error(out, reply.error());
                // A last-played track that is gone, or has nothing related, does not end the
                // request; it falls through to the general suggestions.
                if (reply.value() && !(*reply.value())["items"].empty()) return send_json(out, 200, *reply.value());
            }
            // Reached without a usable id by visitors, by users with no listens, and when the
            // attempt above found nothing. A blank id counts as none.
            if (!id || trimmed(*id).empty()) {
                auto reply = reader.suggestions(played);
                if (!reply) return send_internal_error(out, reply.error());
                return send_json(out, 200, reply.value());
            }
            auto reply = reader.related_tracks(*id, played);
            if (!reply) return send_internal_error(out, reply.error());
            // Here the client named the track, so an unknown one is a 404 and not a reason for
            // suggestions. The empty `items` keeps the shape a reader of the list expects.
            if (!reply.value())
                return send_json(out, 404, Json{{"error", "Track not found"}, {"items", Json::array()}});
            send_json(out, 200, *reply.value());
        });
    });

    router.add("GET", "/api/lyrics", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        auto id = req.query_value("id").value_or("");
        auto name = req.query_value("name").value_or("");
        // Either key is enough, and the artist is optional. Checked before a connection is taken.
        if (trimmed(id).empty() && trimmed(name).empty()) return send_error(out, 400, "Give the track id or name");
        with_reader(ctx, out, [&](CatalogueReader& reader) {
            answer_page(out, reader.lyrics(id, name, req.query_value("artist").value_or("")), "Lyrics not found");
        });
    });

    router.add("GET", "/api/translate/targets", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        answer_translation_targets(ctx.translation, req, out);
    });

    router.add("POST", "/api/translate", [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
        auto body = read_json_object(req, out);
        if (!body) return;
        std::string text, target, source;
        // text_field is not used for `text`, because it would turn a number into its decimal text;
        // here only a JSON string will do.
        if (!body->contains("text") || !(*body)["text"].is_string())
            return send_error(out, 400, "text must be a string");
        text = (*body)["text"].get<std::string>();
        // A number passes text_field as digits, and is then refused by the language check, which
        // takes letters only.
        if (text_field(*body, "targetLang", target) != FieldState::present || !valid_language_code(target))
            return send_error(out, 400, "targetLang must be a language code");
        // An absent sourceLang is let through with `source` still empty; answer_translation then
        // answers 422.
        if (text_field(*body, "sourceLang", source) == FieldState::wrong_type)
            return send_error(out, 400, "sourceLang must be a string");
        if (!source.empty() && !valid_language_code(source))
            return send_error(out, 400, "sourceLang must be a language code");
        answer_translation(ctx.translation, out, text, lower(source), lower(target));
    });
}

}  // namespace orvel::catalogue
