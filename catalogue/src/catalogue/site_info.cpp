/*
 * Reads single records by key and builds the JSON of an importable playlist from its stored row
 * and tracks. Both look-ups report a missing entry as an empty optional, which keeps it apart from
 * a database error.
 */
#include "catalogue/src/catalogue/site_info.h"

namespace orvel::catalogue {
namespace {

// Cuts the query or fragment before stripping slashes, so that " a/b/?x=1 " becomes "a/b". Blank
// text, or slashes alone, ends up empty.
std::string canonical_address(std::string address) {
    auto first = address.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    address = address.substr(first, address.find_last_not_of(" \t\r\n") - first + 1);
    if (auto cut = address.find_first_of("?#"); cut != std::string::npos) address.resize(cut);
    while (!address.empty() && address.back() == '/') address.pop_back();
    return address;
}

}  // namespace

Result<std::optional<std::string>> site_record(Database& db, const std::string& key) {
    auto q = db.query("SELECT value FROM site_info WHERE key = ?1");
    if (!q) return q.error();
    q->bind(1, key);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<std::string>();
    return std::optional<std::string>(q->text(0));
}

Result<std::optional<nlohmann::json>> importable_playlist(Database& db, const std::string& address) {
    auto wanted = canonical_address(address);
    if (wanted.empty()) return std::optional<nlohmann::json>();
    // Tries the address as given, then its bare form with and without one slash. The comparison in
    // ORDER BY yields 1 for the exact address, so that row wins when several match.
    auto q = db.query(
        "SELECT url, name FROM import_playlists WHERE url = ?1 OR url = ?2 OR url = ?2 || '/' ORDER BY url = ?1 DESC "
        "LIMIT 1");
    if (!q) return q.error();
    q->bind(1, address).bind(2, wanted);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<nlohmann::json>();
    auto url = q->text(0);
    nlohmann::json reply{{"name", q->text(1)}, {"url", url}, {"tracks", nlohmann::json::array()}};
    auto tracks =
        db.query("SELECT name, artists, album_image FROM import_tracks WHERE playlist_url = ?1 ORDER BY position");
    if (!tracks) return tracks.error();
    // Tracks are tied to the address as stored, which may differ from the one asked for.
    tracks->bind(1, url);
    for (;;) {
        auto t = tracks->step();
        if (!t) return t.error();
        if (!t.value()) break;
        nlohmann::json track = nlohmann::json::object();
        // A null column leaves its field out of the object instead of writing a JSON null.
        if (!tracks->is_null(0)) track["name"] = tracks->text(0);
        if (!tracks->is_null(1)) track["artists"] = tracks->text(1);
        if (!tracks->is_null(2)) track["albumImage"] = tracks->text(2);
        reply["tracks"].push_back(std::move(track));
    }
    return std::optional<nlohmann::json>(reply);
}

}  // namespace orvel::catalogue
