/*
 * Fills an empty catalogue database from one JSON description of a library, all within a single
 * transaction. load_library opens the transaction, refuses a database that already has artists,
 * and hands the document to a Loader, which checks the entries and inserts them kind by kind.
 * Releases and tracks name artists by the document's own keys, so artists go in first and their
 * row ids are remembered for the links. The search, recommendation and browse data are built once
 * the rows are in. Inside the Loader a failure is an exception; load_library turns it into an
 * Error and returns before the commit.
 */
#include "catalogue/src/library/loader.h"

#include "catalogue/src/catalogue/browse_index.h"
#include "catalogue/src/catalogue/image_address.h"
#include "catalogue/src/catalogue/search_index.h"
#include "catalogue/src/catalogue/suggestion_order.h"

#include <map>
#include <stdexcept>

namespace orvel::catalogue {
namespace {

using Json = nlohmann::json;

// Thrown inside the loader only; turned into an Error at its edge.
struct LoadFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Turns a failed Result into the exception that ends the load. The step completes the sentence
// "failed to ...", so it is worded as "store image x".
void check(const Result<void>& r, const std::string& step) {
    if (!r) throw LoadFailure("failed to " + step + ": " + r.error().message);
}

// Hands back a statement ready for binding, or throws the database's own message when it cannot be
// prepared.
Query prepared(Database& db, const std::string& sql) {
    auto q = db.query(sql);
    if (!q) throw LoadFailure(q.error().message);
    return std::move(q).value();
}

// Missing and null both read as empty text, so callers treat an empty string as not given. A value
// of another type makes get throw a JSON exception, which load_library reports as a malformed
// library.
std::string optional_text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    return it->get<std::string>();
}

// A number the description may leave out (or give as null); anything else is refused.
std::optional<double> optional_number(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    // Checked here so that the message names the key at fault, which the JSON library's own type
    // error would not do.
    if (!it->is_number()) throw LoadFailure(std::string(key) + " must be a number");
    return it->get<double>();
}

// No image is stored as NULL, not as an empty id. The text is checked to be an image id, but it is
// not looked up among the images loaded before.
std::optional<std::string> image_ref(const Json& object, const char* key) {
    auto id = optional_text(object, key);
    if (id.empty()) return std::nullopt;
    if (!is_image_id(id)) throw LoadFailure("not an image id: " + id);
    return id;
}

// Serves one run: the artist keys and the counts build up in its members, so a second run on the
// same object would meet the keys of the first. It keeps a reference to the database, which must
// outlive it.
class Loader {
public:
    explicit Loader(Database& db) : db_(db) {}

    // The order is part of the contract: add_release finds artists through the map that add_artist
    // fills. A list the document leaves out counts as empty.
    LoadSummary run(const Json& library) {
        for (const auto& image : library.value("images", Json::array())) add_image(image);
        for (const auto& artist : library.value("artists", Json::array())) add_artist(artist);
        for (const auto& release : library.value("releases", Json::array())) add_release(release);
        for (const auto& t : library.value("translations", Json::array())) {
            auto q =
                prepared(db_, "INSERT OR REPLACE INTO translations (source, lang, translated) VALUES (?1, ?2, ?3)");
            q.bind(1, t.at("source").get<std::string>())
                .bind(2, t.at("lang").get<std::string>())
                .bind(3, t.at("text").get<std::string>());
            check(q.run(), "store a translation");
        }
        for (const auto& playlist : library.value("imports", Json::array())) add_import(playlist);
        if (auto site = library.find("site"); site != library.end()) add_site(*site);
        // Search rows are numbered by popularity, so the index is built once every track is in.
        check(rebuild_search_index(db_), "index the library");
        check(rebuild_recommendation_order(db_), "order the opening selection");
        check(rebuild_browse_index(db_), "index the library's lists");
        return summary_;
    }

private:
    void add_image(const Json& image) {
        auto id = image.at("id").get<std::string>();
        if (!is_image_id(id)) throw LoadFailure("not an image id: " + id);
        auto file = image.at("file").get<std::string>();
        // Refuses absolute paths and any name with ".." in it, even inside a file name such as
        // "a..b.jpg". The empty test comes first because front() must not be called on an empty
        // string.
        if (file.empty() || file.front() == '/' || file.find("..") != std::string::npos)
            throw LoadFailure("image file must be a path inside the data folder: " + file);
        auto q = prepared(db_, "INSERT INTO images (id, file, content_type) VALUES (?1, ?2, ?3)");
        q.bind(1, id).bind(2, file).bind(3, image.value("contentType", std::string("image/jpeg")));
        check(q.run(), "store image " + id);
    }

    // The key lives only in the document and in artists_; the database links artists by row id.
    void add_artist(const Json& artist) {
        auto key = artist.at("key").get<std::string>();
        auto name = artist.at("name").get<std::string>();
        if (name.empty()) throw LoadFailure("artist " + key + " has no name");
        auto q = prepared(db_, "INSERT INTO artists (name, image_id, biography) VALUES (?1, ?2, ?3)");
        auto biography = optional_text(artist, "biography");
        q.bind(1, name)
            .bind(2, image_ref(artist, "image"))
            .bind(3, biography.empty() ? std::nullopt : std::optional<std::string>(biography));
        check(q.run(), "store artist " + name);
        // Read right after the insert, before another one can change it.
        auto id = db_.last_insert_id();
        // emplace leaves an existing entry alone and reports false, so a repeated key stops the
        // load instead of sending links to the wrong artist. Two artists with the same name but
        // different keys pass this check.
        if (!artists_.emplace(key, Artist{id, name}).second) throw LoadFailure("artist key used twice: " + key);
        ++summary_.artists;
    }

    // Row id and name together, so that links and credit texts need no query.
    struct Artist {
        std::int64_t id;
        std::string name;
    };

    // Resolves keys in the order given, which becomes both the credit text and the stored
    // positions. The result is never empty: an unknown key or an empty list ends the load, with
    // the owner named in the message.
    std::vector<Artist> artists_of(const Json& keys, const std::string& owner) {
        std::vector<Artist> list;
        for (const auto& key : keys) {
            auto it = artists_.find(key.get<std::string>());
            if (it == artists_.end()) throw LoadFailure(owner + " names an unknown artist " + key.get<std::string>());
            list.push_back(it->second);
        }
        if (list.empty()) throw LoadFailure(owner + " has no artist");
        return list;
    }

    // Gives the credit shown as text: "A" and "B" become "A, B", and a single name stays as it is.
    static std::string joined_names(const std::vector<Artist>& artists) {
        std::string text;
        for (const auto& a : artists) text += (text.empty() ? "" : ", ") + a.name;
        return text;
    }

    void add_release(const Json& release) {
        auto title = release.at("title").get<std::string>();
        auto artists = artists_of(release.at("artists"), "release " + title);
        auto kind = release.value("kind", std::string("album"));
        auto q =
            prepared(db_, "INSERT INTO albums (title, artist_text, year, kind, cover_id) VALUES (?1, ?2, ?3, ?4, ?5)");
        std::optional<std::int64_t> year;
        // contains must come first: reading a missing key from a const JSON object with [] is
        // undefined. A year that is absent or null is stored as NULL.
        if (release.contains("year") && !release["year"].is_null()) year = release["year"].get<std::int64_t>();
        q.bind(1, title)
            .bind(2, joined_names(artists))
            .bind(3, year)
            .bind(4, kind)
            .bind(5, image_ref(release, "cover"));
        check(q.run(), "store release " + title);
        // Kept in a variable because the link and track inserts below move the last insert id on.
        auto album_id = db_.last_insert_id();
        // Positions count from 0, in the order of the credit text.
        for (std::size_t i = 0; i < artists.size(); ++i) {
            auto link = prepared(db_, "INSERT INTO album_artists (album_id, artist_id, position) VALUES (?1, ?2, ?3)");
            link.bind(1, album_id).bind(2, artists[i].id).bind(3, static_cast<std::int64_t>(i));
            check(link.run(), "link release " + title);
        }
        int number = 0;
        auto genre = optional_text(release, "genre");
        // Track numbers come from the place in the list, counting from 1, and not from a field of
        // the track.
        for (const auto& track : release.at("tracks")) add_track(track, album_id, ++number, genre);
        ++summary_.releases;
    }

    // A track's own genre wins over its release's.
    void add_track(const Json& track, std::int64_t album_id, int number, const std::string& release_genre) {
        auto title = track.at("title").get<std::string>();
        auto artists = artists_of(track.at("artists"), "track " + title);
        auto duration = track.at("durationMs").get<std::int64_t>();
        if (duration <= 0) throw LoadFailure("track " + title + " has no duration");
        auto media = optional_text(track, "media");
        // Media may be left out, but when given it follows the same path rule as an image file.
        if (!media.empty() && (media.front() == '/' || media.find("..") != std::string::npos))
            throw LoadFailure("track media must be a folder inside the data folder: " + media);
        auto q = prepared(db_,
                          "INSERT INTO tracks (title, artist_text, album_id, track_number, duration_ms, popularity, "
                          "media_dir, genre, "
                          "gain_db, peak) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
        q.bind(1, title).bind(2, joined_names(artists)).bind(3, album_id).bind(4, number).bind(5, duration);
        // A track without a popularity counts as 0; the search index built at the end of the run
        // numbers its rows by this value.
        q.bind(6, track.value("popularity", std::int64_t{0}));
        q.bind(7, media.empty() ? std::optional<std::string>() : std::optional<std::string>(media));
        auto genre = optional_text(track, "genre");
        // When neither the track nor its release has a genre, empty text is stored, unlike the
        // media folder, which becomes NULL.
        q.bind(8, genre.empty() ? release_genre : genre);
        // Absent values are stored as NULL, so an unknown gain stays distinct from a gain of 0.
        q.bind(9, optional_number(track, "gainDb")).bind(10, optional_number(track, "peak"));
        check(q.run(), "store track " + title);
        auto track_id = db_.last_insert_id();
        for (std::size_t i = 0; i < artists.size(); ++i) {
            auto link = prepared(db_, "INSERT INTO track_artists (track_id, artist_id, position) VALUES (?1, ?2, ?3)");
            link.bind(1, track_id).bind(2, artists[i].id).bind(3, static_cast<std::int64_t>(i));
            check(link.run(), "link track " + title);
        }
        // Lyrics are optional, but once the object is there its text is required; without it the
        // whole load fails.
        if (auto lyrics = track.find("lyrics"); lyrics != track.end() && !lyrics->is_null()) {
            auto l =
                prepared(db_, "INSERT INTO lyrics (track_id, body, right_to_left, language) VALUES (?1, ?2, ?3, ?4)");
            auto language = optional_text(*lyrics, "language");
            l.bind(1, track_id)
                .bind(2, lyrics->at("text").get<std::string>())
                .bind(3, lyrics->value("rightToLeft", false) ? 1 : 0);
            l.bind(4, language.empty() ? std::nullopt : std::optional<std::string>(language));
            check(l.run(), "store lyrics of " + title);
        }
        ++summary_.tracks;
    }

    // Stores a playlist and its tracks, tied together by the url. Track names and artists are kept
    // as plain text and not matched against the loaded artists.
    void add_import(const Json& playlist) {
        auto url = playlist.at("url").get<std::string>();
        auto q = prepared(db_, "INSERT INTO import_playlists (url, name) VALUES (?1, ?2)");
        q.bind(1, url).bind(2, playlist.value("name", std::string()));
        check(q.run(), "store importable playlist " + url);
        std::int64_t position = 0;
        // Positions start at 0 and keep the document's order.
        for (const auto& track : playlist.at("tracks")) {
            auto t = prepared(db_,
                              "INSERT INTO import_tracks (playlist_url, position, name, artists, album_image) VALUES "
                              "(?1, ?2, ?3, ?4, ?5)");
            // A field that is missing or null becomes NULL, so a track with only some of its
            // details is still stored.
            auto field = [&](const char* key) {
                return track.contains(key) && !track[key].is_null()
                           ? std::optional<std::string>(track[key].get<std::string>())
                           : std::nullopt;
            };
            t.bind(1, url)
                .bind(2, position++)
                .bind(3, field("name"))
                .bind(4, field("artists"))
                .bind(5, field("albumImage"));
            check(t.run(), "store a track of " + url);
        }
    }

    // Replaces an existing record with the same key, so each key holds one value.
    void put_site(const std::string& key, const std::string& value) {
        auto q = prepared(db_, "INSERT OR REPLACE INTO site_info (key, value) VALUES (?1, ?2)");
        q.bind(1, key).bind(2, value);
        check(q.run(), "store site record " + key);
    }

    // Each part is optional, but null does not count as left out here: it fails the conversion and
    // ends the load.
    void add_site(const Json& site) {
        if (site.contains("changelog")) put_site("changelog", site["changelog"].get<std::string>());
        // Goes through a double and back to JSON text, so a total of 120 is stored as "120.0".
        if (site.contains("donationTotal"))
            put_site("donation_total", Json(site["donationTotal"].get<double>()).dump());
        if (site.contains("version")) {
            const auto& v = site["version"];
            // Built anew from three required fields, so anything else in the document's version
            // object is not stored.
            Json version{{"versionCode", v.at("versionCode").get<std::int64_t>()},
                         {"versionName", v.at("versionName").get<std::string>()},
                         {"apkUrl", v.at("apkUrl").get<std::string>()}};
            put_site("version", version.dump());
        }
    }

    Database& db_;
    // From the document's artist key to the stored row; add_artist fills it and artists_of reads
    // it.
    std::map<std::string, Artist> artists_;
    LoadSummary summary_;
};

}  // namespace

// EXISTS yields one row whether or not there are artists, so a single step is enough. Only artists
// are looked at: other rows do not make the catalogue count as loaded.
Result<bool> catalogue_loaded(Database& db) {
    auto q = db.query("SELECT EXISTS (SELECT 1 FROM artists)");
    if (!q) return q.error();
    auto row = q->step();
    if (!row) return row.error();
    return q->int64(0) != 0;
}

Result<LoadSummary> load_library(Database& db, const nlohmann::json& library) {
    // An immediate transaction takes the write lock at once, so no other connection can load a
    // library between the check below and the inserts.
    auto tx = Transaction::begin(db, TransactionKind::immediate);
    if (!tx) return tx.error();
    auto loaded = catalogue_loaded(db);
    if (!loaded) return loaded.error();
    if (loaded.value()) return make_error("the catalogue already holds a library");
    LoadSummary summary;
    try {
        summary = Loader(db).run(library);
    } catch (const LoadFailure& e) {
        // The loader's own messages already say what failed and pass unchanged; JSON exceptions
        // get a prefix that points to the document.
        return make_error(e.what());
    } catch (const nlohmann::json::exception& e) {
        return make_error(std::string("malformed library: ") + e.what());
    }
    // The counts are returned only once the commit has succeeded, so a summary stands for rows
    // that are really stored.
    if (auto r = tx->commit(); !r) return r.error();
    return summary;
}

}  // namespace orvel::catalogue
