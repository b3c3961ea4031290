/*
 * Serves small records about the site and looks up playlists that can be imported. The changelog,
 * donation total and version are stored as text under a name, and each handler decides what a
 * missing or malformed record means: a 404 or a default. The playlist path answers from the
 * library alone and uses the address only to choose the error. The remaining paths accept a
 * request and do nothing with it.
 */
#include "catalogue/src/api/http_io.h"
#include "catalogue/src/api/routes.h"
#include "catalogue/src/catalogue/site_info.h"

#include <string_view>

namespace orvel::catalogue {
namespace {

void no_content(http::ResponseWriter& out) { out.send(204, http::Headers{}, ""); }

bool is_service_playlist_address(std::string_view address) {
    return address.find("open.spotify.com/playlist/") != std::string_view::npos ||
           address.rfind("spotify:playlist:", 0) == 0;
}

// The library holds copies of a few of the service's playlists; any other one would have to be read
// from the service itself, which a self-hosted catalogue cannot reach. Say so at once, never wait on it.
constexpr std::string_view kServiceUnreachable =
    "This catalogue cannot read playlists from Spotify. Save the playlist as an M3U, XSPF or CSV file and import the "
    "file instead.";

}  // namespace

// The handlers that read the database hold ctx by reference, so it must outlive the router. Each
// takes its own connection per request.
void add_site_routes(Router& router, ServiceContext& ctx) {
    router.add("GET", "/api/changelog", [&ctx](http::Request&, http::ResponseWriter& out, const Params&) {
        auto db = ctx.pool.acquire();
        if (!db) return send_internal_error(out, db.error());
        auto text = site_record(**db, "changelog");
        if (!text) return send_internal_error(out, text.error());
        if (!text.value()) return send_error(out, 404, "No changelog");
        http::Headers headers;
        headers.set("Content-Type", "text/plain; charset=utf-8");
        headers.set("Cache-Control", "no-store");
        out.send(200, headers, *text.value());
    });
    router.add("GET", "/api/donation-total", [&ctx](http::Request&, http::ResponseWriter& out, const Params&) {
        auto db = ctx.pool.acquire();
        if (!db) return send_internal_error(out, db.error());
        auto total = site_record(**db, "donation_total");
        if (!total) return send_internal_error(out, total.error());
        // Parsing with exceptions off turns malformed text into a discarded value, which is not a
        // number. A missing, broken or non-numeric record therefore gives currentRaised 0 with
        // status 200, not an error.
        auto raised = total.value() ? Json::parse(*total.value(), nullptr, false) : Json(0);
        send_json(out, 200, Json{{"currentRaised", raised.is_number() ? raised : Json(0)}});
    });
    router.add("GET", "/api/version", [&ctx](http::Request&, http::ResponseWriter& out, const Params&) {
        auto db = ctx.pool.acquire();
        if (!db) return send_internal_error(out, db.error());
        auto version = site_record(**db, "version");
        if (!version) return send_internal_error(out, version.error());
        // A missing record becomes a JSON null and malformed text a discarded value; neither is an
        // object, so both end in the 404 below.
        auto parsed = version.value() ? Json::parse(*version.value(), nullptr, false) : Json();
        if (!parsed.is_object()) return send_error(out, 404, "No version record");
        send_json(out, 200, parsed);
    });
    router.add("GET", "/api/spotifyinfo/playlist",
               [&ctx](http::Request& req, http::ResponseWriter& out, const Params&) {
                   auto url = req.query_value("url");
                   if (!url || trimmed(*url).empty()) return send_error(out, 400, "Give the playlist address as url");
                   auto db = ctx.pool.acquire();
                   if (!db) return send_internal_error(out, db.error());
                   auto playlist = importable_playlist(**db, *url);
                   if (!playlist) return send_internal_error(out, playlist.error());
                   // The library is asked before the address is judged, so a playlist it holds is
                   // returned whatever form its address has. Only after a miss does the form
                   // matter: 400 for something that is no playlist address, 502 for a real one
                   // that the library does not hold.
                   if (!playlist.value()) {
                       if (!is_service_playlist_address(trimmed(*url)))
                           return send_error(out, 400, "That is not a Spotify playlist address");
                       return send_error(out, 502, kServiceUnreachable);
                   }
                   send_json(out, 200, *playlist.value());
               });
    // Presence from a page outside the desktop host, and warm-up hints: accepted, nothing to do.
    router.add("POST", "/api/discord/presence",
               [](http::Request&, http::ResponseWriter& out, const Params&) { no_content(out); });
    router.add("POST", "/api/discord/clear",
               [](http::Request&, http::ResponseWriter& out, const Params&) { no_content(out); });
    // Without this route the router would answer the hint with 404.
    router.add("GET", "/prefetch", [](http::Request&, http::ResponseWriter& out, const Params&) { no_content(out); });
}

}  // namespace orvel::catalogue
