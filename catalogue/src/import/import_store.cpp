/*
 * Writes imported tracks into the catalogue database and answers the importer's questions about
 * what is already there. Storing a track finds or creates its album, updates or inserts the track
 * row, then links genres and artists, adds lyrics and records the source file, all in one
 * transaction. Storing and removing can leave albums or artists without tracks and album kinds out
 * of date; tidy settles these and rebuilds the search, recommendation and browse data, so it
 * belongs after a batch of changes. Failures come back as error results, and each transaction
 * commits as its last database step.
 */
#include "catalogue/src/import/import_store.h"

#include "catalogue/src/catalogue/browse_index.h"
#include "catalogue/src/catalogue/search_index.h"
#include "catalogue/src/catalogue/suggestion_order.h"
#include "common/text/direction.h"

namespace orvel::catalogue {
namespace {

// Gives "A, B" for two names and an empty string for none. The result is the display text of a
// track and, for album artists, part of what identifies an album.
std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

}  // namespace

// One entry per imported file, keyed by path. The join leaves out source rows whose track is gone,
// and a track without a media folder shows an empty one.
Result<std::map<std::string, SourceRecord>> ImportStore::known_sources() {
    auto q = db_.query(
        "SELECT s.path, s.size, s.modified_ns, s.track_id, COALESCE(t.media_dir, '') FROM source_files s JOIN tracks t "
        "ON t.id = s.track_id");
    if (!q) return q.error();
    std::map<std::string, SourceRecord> known;
    for (;;) {
        // A step has three outcomes: an error, a row, or false once the rows are used up, which is
        // when the finished map is returned.
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return known;
        known[q->text(0)] = SourceRecord{q->int64(1), q->int64(2), q->int64(3), q->text(4)};
    }
}

// Finds the artist by name or adds it, then answers the row id. NOCASE folds ASCII letters only,
// so "ABBA" and "Abba" share a row while "É" and "é" do not. The spelling stored first stays,
// because the update below leaves the name alone.
Result<std::int64_t> ImportStore::artist_id(const std::string& name, const std::string& sort_name,
                                            const std::string& musicbrainz_id) {
    auto find = db_.query("SELECT id FROM artists WHERE name = ?1 COLLATE NOCASE");
    if (!find) return find.error();
    find->bind(1, name);
    auto row = find->step();
    if (!row) return row.error();
    std::int64_t id = 0;
    if (row.value()) {
        id = find->int64(0);
    } else {
        auto add = db_.query("INSERT INTO artists (name) VALUES (?1)");
        if (!add) return add.error();
        add->bind(1, name);
        if (auto r = add->run(); !r) return r.error();
        id = db_.last_insert_id();
    }
    // The latest tags that give a sort name or an id win; tags without them leave the known ones.
    if (!sort_name.empty() || !musicbrainz_id.empty()) {
        auto set = db_.query(
            "UPDATE artists SET sort_name = COALESCE(?2, sort_name), musicbrainz_id = COALESCE(?3, musicbrainz_id) "
            "WHERE id = ?1");
        if (!set) return set.error();
        // Empty strings are bound as null, which makes COALESCE fall back to the stored value;
        // bound as they are, they would wipe it.
        set->bind(1, id)
            .bind(2, sort_name.empty() ? std::nullopt : std::optional<std::string>(sort_name))
            .bind(3, musicbrainz_id.empty() ? std::nullopt : std::optional<std::string>(musicbrainz_id));
        if (auto r = set->run(); !r) return r.error();
    }
    return id;
}

// Inserts first and then reads the id back by name: when the insert is ignored because the genre
// exists, the last insert id would belong to some other row.
Result<std::int64_t> ImportStore::genre_id(const std::string& name) {
    auto add = db_.query("INSERT OR IGNORE INTO genres (name) VALUES (?1)");
    if (!add) return add.error();
    add->bind(1, name);
    if (auto r = add->run(); !r) return r.error();
    auto find = db_.query("SELECT id FROM genres WHERE name = ?1");
    if (!find) return find.error();
    find->bind(1, name);
    auto row = find->step();
    if (!row) return row.error();
    if (!row.value()) return make_error("failed to store genre " + name);
    return find->int64(0);
}

namespace {

// Turns a missing tag into null, so that COALESCE in the album update can tell it from a real
// value.
std::optional<std::string> optional_text(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Lets a parallel list be shorter than the list it goes with. The empty string is static because
// the function returns a reference, which must outlive the call.
const std::string& at_or_empty(const std::vector<std::string>& list, std::size_t i) {
    static const std::string empty;
    return i < list.size() ? list[i] : empty;
}

}  // namespace

// Finds or creates the album of a track and answers its id. It writes several rows without a
// transaction of its own, so it relies on the one that store has opened.
Result<std::int64_t> ImportStore::album_id(const ImportedTrack& track) {
    // A release is its title and its album artists (the first track artist when the tags name none).
    auto album_artist = joined(track.album_artists);
    // The EXISTS test limits the match to albums with at least one track from an imported file, so
    // an import does not join an album of the same title that came another way. The lowest id wins
    // if several match.
    auto find = db_.query(
        "SELECT al.id FROM albums al WHERE al.title = ?1 COLLATE NOCASE AND al.artist_text = ?2 COLLATE NOCASE "
        "AND EXISTS (SELECT 1 FROM tracks t JOIN source_files s ON s.track_id = t.id WHERE t.album_id = al.id) ORDER "
        "BY al.id LIMIT 1");
    if (!find) return find.error();
    find->bind(1, track.album).bind(2, album_artist);
    auto row = find->step();
    if (!row) return row.error();
    std::int64_t id = 0;
    if (row.value()) {
        id = find->int64(0);
        // Fill what the release's earlier tracks lacked.
        auto fill = db_.query(
            "UPDATE albums SET year = COALESCE(year, ?2), cover_id = COALESCE(cover_id, ?3), sort_title = "
            "COALESCE(sort_title, ?4), musicbrainz_id = COALESCE(musicbrainz_id, ?5), compilation = MAX(compilation, "
            "?6) WHERE id = ?1");
        if (!fill) return fill.error();
        // Here the first value wins, unlike in artist_id: a stored year of 1999 stays when a later
        // track says 2004, and 2004 is taken only where the year was null. MAX lets the
        // compilation flag go from 0 to 1 but not back.
        fill->bind(1, id)
            .bind(2, track.year ? std::optional<std::int64_t>(*track.year) : std::nullopt)
            .bind(3, track.cover_image);
        fill->bind(4, optional_text(track.album_sort))
            .bind(5, optional_text(track.musicbrainz_album_id))
            .bind(6, track.compilation ? 1 : 0);
        if (auto r = fill->run(); !r) return r.error();
    } else {
        // The kind 'album' is provisional; tidy replaces it by the track count unless a release
        // type from the tags sets it below.
        auto add = db_.query(
            "INSERT INTO albums (title, artist_text, year, kind, cover_id, sort_title, musicbrainz_id, compilation, "
            "added_at) VALUES (?1, ?2, ?3, 'album', ?4, ?5, ?6, ?7, CAST(strftime('%s', 'now') AS INTEGER))");
        if (!add) return add.error();
        add->bind(1, track.album)
            .bind(2, album_artist)
            .bind(3, track.year ? std::optional<std::int64_t>(*track.year) : std::nullopt);
        add->bind(4, track.cover_image)
            .bind(5, optional_text(track.album_sort))
            .bind(6, optional_text(track.musicbrainz_album_id))
            .bind(7, track.compilation ? 1 : 0);
        if (auto r = add->run(); !r) return r.error();
        id = db_.last_insert_id();
        // Album artists are linked only when the album is created. A later track matches on the
        // same joined names, so the links need no second pass. The position keeps the order of the
        // tags.
        for (std::size_t i = 0; i < track.album_artists.size(); ++i) {
            auto artist = artist_id(track.album_artists[i], at_or_empty(track.album_artist_sort_names, i),
                                    at_or_empty(track.album_artist_musicbrainz_ids, i));
            if (!artist) return artist.error();
            auto link =
                db_.query("INSERT OR IGNORE INTO album_artists (album_id, artist_id, position) VALUES (?1, ?2, ?3)");
            if (!link) return link.error();
            link->bind(1, id).bind(2, artist.value()).bind(3, static_cast<std::int64_t>(i));
            if (auto r = link->run(); !r) return r.error();
        }
    }
    // A release type in the tags ("RELEASETYPE=ep") outranks the count of tracks.
    if (!track.release_type.empty()) {
        // Setting kind_from_tags makes tidy leave this album's kind alone. When tracks of one
        // album disagree, the one stored last decides.
        auto kind = db_.query("UPDATE albums SET kind = ?2, kind_from_tags = 1 WHERE id = ?1");
        if (!kind) return kind.error();
        kind->bind(1, id).bind(2, track.release_type);
        if (auto r = kind->run(); !r) return r.error();
    }
    return id;
}

// Stores one track, new or seen before, and answers the media folder it used until now if that
// differs from the new one, so the caller learns which folder this track has left. An immediate
// transaction takes SQLite's write lock at the start, so no other connection can change what the
// lookups read before the writes follow.
Result<std::optional<std::string>> ImportStore::store(const ImportedTrack& track) {
    auto tx = Transaction::begin(db_, TransactionKind::immediate);
    if (!tx) return tx.error();
    // A track whose album tags changed gets another album here; the old one, if now empty, stays
    // until tidy removes it.
    auto album = album_id(track);
    if (!album) return album.error();

    // The source path identifies a track across imports. A file with new tags but the same path is
    // an update, while a moved file counts as new.
    std::optional<std::int64_t> existing;
    std::optional<std::string> old_media;
    {
        auto q = db_.query(
            "SELECT s.track_id, t.media_dir FROM source_files s JOIN tracks t ON t.id = s.track_id WHERE s.path = ?1");
        if (!q) return q.error();
        q->bind(1, track.source_path);
        auto row = q->step();
        if (!row) return row.error();
        if (row.value()) {
            existing = q->int64(0);
            if (!q->is_null(1)) old_media = q->text(1);
        }
    }
    auto codec = std::string(codec_name(track.codec));
    std::int64_t track_id = 0;
    // Updating in place keeps the row id, which playlists refer to, so the song stays in them. The
    // popularity and the time it was added are not in the statement and keep their values.
    if (existing) {
        auto q = db_.query(
            "UPDATE tracks SET title = ?2, artist_text = ?3, album_id = ?4, track_number = ?5, disc_number = ?6, "
            "duration_ms = ?7, "
            "media_dir = ?8, gain_db = ?9, peak = ?10, stream_codec = ?11, genre = ?12, disc_subtitle = ?13, "
            "musicbrainz_id = ?14 WHERE id = ?1");
        if (!q) return q.error();
        q->bind(1, *existing);
        q->bind(2, track.title)
            .bind(3, joined(track.artists))
            .bind(4, album.value())
            .bind(5, track.track_number)
            .bind(6, track.disc_number);
        q->bind(7, track.duration_ms)
            .bind(8, track.media_dir)
            .bind(9, track.loudness.gain_db)
            .bind(10, track.loudness.peak);
        // The track row holds the first genre only, or an empty string when there is none; the
        // full list goes into track_genres below.
        q->bind(11, codec)
            .bind(12, at_or_empty(track.genres, 0))
            .bind(13, track.disc_subtitle)
            .bind(14, optional_text(track.musicbrainz_track_id));
        if (auto r = q->run(); !r) return r.error();
        track_id = *existing;
        // Old links and lyrics are cleared because the code below only adds. Otherwise an artist
        // or genre dropped from the tags would stay attached, and so would lyrics the file no
        // longer has.
        for (const char* sql :
             {"DELETE FROM track_artists WHERE track_id = ?1", "DELETE FROM lyrics WHERE track_id = ?1",
              "DELETE FROM track_genres WHERE track_id = ?1"}) {
            auto d = db_.query(sql);
            if (!d) return d.error();
            d->bind(1, track_id);
            if (auto r = d->run(); !r) return r.error();
        }
    } else {
        auto q = db_.query(
            "INSERT INTO tracks (title, artist_text, album_id, track_number, disc_number, duration_ms, popularity, "
            "media_dir, gain_db, peak, stream_codec, genre, disc_subtitle, musicbrainz_id, added_at) VALUES (?1, ?2, "
            "?3, ?4, ?5, ?6, 0, ?7, ?8, ?9, ?10, ?11, ?12, ?13, CAST(strftime('%s', 'now') AS INTEGER))");
        if (!q) return q.error();
        q->bind(1, track.title)
            .bind(2, joined(track.artists))
            .bind(3, album.value())
            .bind(4, track.track_number)
            .bind(5, track.disc_number);
        q->bind(6, track.duration_ms)
            .bind(7, track.media_dir)
            .bind(8, track.loudness.gain_db)
            .bind(9, track.loudness.peak);
        q->bind(10, codec)
            .bind(11, at_or_empty(track.genres, 0))
            .bind(12, track.disc_subtitle)
            .bind(13, optional_text(track.musicbrainz_track_id));
        if (auto r = q->run(); !r) return r.error();
        // Read at once, because the genre and artist inserts that follow change the last insert
        // id.
        track_id = db_.last_insert_id();
    }
    for (std::size_t i = 0; i < track.genres.size(); ++i) {
        auto genre = genre_id(track.genres[i]);
        if (!genre) return genre.error();
        auto link = db_.query("INSERT OR IGNORE INTO track_genres (track_id, genre_id, position) VALUES (?1, ?2, ?3)");
        if (!link) return link.error();
        link->bind(1, track_id).bind(2, genre.value()).bind(3, static_cast<std::int64_t>(i));
        if (auto r = link->run(); !r) return r.error();
    }
    // Sort names and ids pair with the artists by position only when the tags give one per artist.
    bool paired_sorts = track.artist_sort_names.size() == track.artists.size();
    // With two artists and three sort names there is no telling which belongs to whom, so none is
    // used: artist_id gets empty strings and keeps what it knows.
    bool paired_ids = track.artist_musicbrainz_ids.size() == track.artists.size();
    for (std::size_t i = 0; i < track.artists.size(); ++i) {
        auto artist = artist_id(track.artists[i], paired_sorts ? track.artist_sort_names[i] : std::string(),
                                paired_ids ? track.artist_musicbrainz_ids[i] : std::string());
        if (!artist) return artist.error();
        auto link =
            db_.query("INSERT OR IGNORE INTO track_artists (track_id, artist_id, position) VALUES (?1, ?2, ?3)");
        if (!link) return link.error();
        link->bind(1, track_id).bind(2, artist.value()).bind(3, static_cast<std::int64_t>(i));
        if (auto r = link->run(); !r) return r.error();
    }
    // A track without lyrics has no row here. The reading direction is worked out once at import
    // and stored beside the text.
    if (!track.lyrics.empty()) {
        auto l = db_.query("INSERT INTO lyrics (track_id, body, right_to_left) VALUES (?1, ?2, ?3)");
        if (!l) return l.error();
        l->bind(1, track_id).bind(2, track.lyrics).bind(3, std::int64_t{runs_right_to_left(track.lyrics) ? 1 : 0});
        if (auto r = l->run(); !r) return r.error();
    }
    // Replaces the row of a known path, so known_sources reports the new size and modification
    // time. Being in the same transaction as the track, a file is not recorded as imported unless
    // its track was stored too.
    auto source =
        db_.query("INSERT OR REPLACE INTO source_files (path, size, modified_ns, track_id) VALUES (?1, ?2, ?3, ?4)");
    if (!source) return source.error();
    source->bind(1, track.source_path).bind(2, track.size).bind(3, track.modified_ns).bind(4, track_id);
    if (auto r = source->run(); !r) return r.error();
    if (auto r = tx->commit(); !r) return r.error();
    // When the media folder is unchanged there is nothing to hand back, since the track still uses
    // it. This comes after the commit, so a failed store never reports a folder as left.
    if (old_media && *old_media == track.media_dir) old_media.reset();
    return old_media;
}

// Removes the tracks of the given files in one transaction and answers how many were found. Paths
// the catalogue does not know are skipped: three paths with one unknown give 2. Albums and artists
// left empty are tidy's work.
Result<int> ImportStore::remove(const std::vector<std::string>& paths) {
    auto tx = Transaction::begin(db_, TransactionKind::immediate);
    if (!tx) return tx.error();
    int removed = 0;
    for (const auto& path : paths) {
        auto find = db_.query("SELECT track_id FROM source_files WHERE path = ?1");
        if (!find) return find.error();
        find->bind(1, path);
        auto row = find->step();
        if (!row) return row.error();
        if (!row.value()) continue;
        auto id = find->int64(0);
        // Playlists keep songs by the page's track id, the decimal row id.
        for (const char* sql :
             {"DELETE FROM playlist_songs WHERE video_id = CAST(?1 AS TEXT)", "DELETE FROM tracks WHERE id = ?1"}) {
            auto d = db_.query(sql);
            if (!d) return d.error();
            d->bind(1, id);
            if (auto r = d->run(); !r) return r.error();
        }
        ++removed;
    }
    if (auto r = tx->commit(); !r) return r.error();
    return removed;
}

// Brings derived data back in line with the tracks. The order matters: emptied albums go before
// artists, since an artist stays while an album link names it, and kinds are counted after the
// deletions. An imported album that shrinks from three tracks to two becomes an 'ep', unless its
// kind came from tags; albums without imported tracks keep theirs.
Result<void> ImportStore::tidy() {
    auto tx = Transaction::begin(db_, TransactionKind::immediate);
    if (!tx) return tx.error();
    for (const char* sql : {
             "DELETE FROM source_files WHERE track_id NOT IN (SELECT id FROM tracks)",
             "DELETE FROM albums WHERE NOT EXISTS (SELECT 1 FROM tracks t WHERE t.album_id = albums.id)",
             "DELETE FROM artists WHERE NOT EXISTS (SELECT 1 FROM track_artists ta WHERE ta.artist_id = artists.id) "
             "AND NOT EXISTS (SELECT 1 FROM album_artists aa WHERE aa.artist_id = artists.id)",
             "UPDATE albums SET kind = CASE (SELECT COUNT(*) FROM tracks t WHERE t.album_id = albums.id) WHEN 1 THEN "
             "'single' WHEN 2 THEN 'ep' "
             "ELSE 'album' END WHERE kind_from_tags = 0 AND EXISTS (SELECT 1 FROM tracks t JOIN source_files s ON "
             "s.track_id = t.id WHERE t.album_id = albums.id)",
         }) {
        if (auto r = db_.exec(sql); !r) return wrap_error("failed to tidy the catalogue", r.error());
    }
    // The indexes are rebuilt after the clean-up and inside the same transaction, so they cover
    // only what remains and appear together with it.
    if (auto r = rebuild_search_index(db_); !r) return wrap_error("failed to index the library", r.error());
    if (auto r = rebuild_recommendation_order(db_); !r) return r.error();
    if (auto r = rebuild_browse_index(db_); !r) return r.error();
    return tx->commit();
}

// Answers the folder names that tracks refer to, each once; tracks without media are left out.
Result<std::set<std::string>> ImportStore::media_in_use() {
    auto q = db_.query("SELECT DISTINCT media_dir FROM tracks WHERE media_dir IS NOT NULL");
    if (!q) return q.error();
    std::set<std::string> dirs;
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return dirs;
        dirs.insert(q->text(0));
    }
}

// An unknown hash is a success holding nothing, distinct from a failed query. The signature, like
// that of add_image, fits the callbacks ArtworkImport takes.
Result<std::optional<std::string>> ImportStore::image_by_source(const std::string& source_hash) {
    auto q = db_.query("SELECT id FROM images WHERE source_hash = ?1 LIMIT 1");
    if (!q) return q.error();
    q->bind(1, source_hash);
    auto row = q->step();
    if (!row) return row.error();
    if (!row.value()) return std::optional<std::string>();
    return std::optional<std::string>(q->text(0));
}

// The content type is fixed because ArtworkImport writes only JPEGs. The source hash stored here
// is what image_by_source later searches for.
Result<void> ImportStore::add_image(const std::string& id, const std::string& file, const std::string& source_hash) {
    auto q = db_.query("INSERT INTO images (id, file, content_type, source_hash) VALUES (?1, ?2, 'image/jpeg', ?3)");
    if (!q) return q.error();
    q->bind(1, id).bind(2, file).bind(3, source_hash);
    return q->run();
}

}  // namespace orvel::catalogue
