#include "catalogue/src/storage/migrations.h"

#include <algorithm>
#include <array>
#include <string>

namespace orvel::catalogue {
namespace {

// Never edit a step that has shipped; add a new one.
constexpr std::array<const char*, 12> kSteps = {
    R"sql(
CREATE TABLE images (
    id TEXT PRIMARY KEY,
    file TEXT NOT NULL,
    content_type TEXT NOT NULL
);
CREATE TABLE artists (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    image_id TEXT REFERENCES images(id)
);
CREATE TABLE albums (
    id INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    artist_text TEXT NOT NULL,
    year INTEGER,
    kind TEXT NOT NULL CHECK (kind IN ('album', 'single', 'ep')),
    cover_id TEXT REFERENCES images(id)
);
CREATE TABLE album_artists (
    album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
    artist_id INTEGER NOT NULL REFERENCES artists(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    PRIMARY KEY (album_id, artist_id)
);
CREATE INDEX album_artists_by_artist ON album_artists(artist_id);
CREATE INDEX albums_by_title ON albums(title COLLATE NOCASE);
CREATE TABLE tracks (
    id INTEGER PRIMARY KEY,
    title TEXT NOT NULL,
    artist_text TEXT NOT NULL,
    album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
    track_number INTEGER NOT NULL,
    duration_ms INTEGER NOT NULL,
    popularity INTEGER NOT NULL DEFAULT 0,
    media_dir TEXT
);
CREATE INDEX tracks_by_album ON tracks(album_id, track_number);
CREATE INDEX tracks_by_popularity ON tracks(popularity DESC, id);
CREATE INDEX tracks_by_title ON tracks(title COLLATE NOCASE);
CREATE TABLE track_artists (
    track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    artist_id INTEGER NOT NULL REFERENCES artists(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    PRIMARY KEY (track_id, artist_id)
);
CREATE INDEX track_artists_by_artist ON track_artists(artist_id);
CREATE TABLE lyrics (
    track_id INTEGER PRIMARY KEY REFERENCES tracks(id) ON DELETE CASCADE,
    body TEXT NOT NULL,
    right_to_left INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE translations (
    source TEXT NOT NULL,
    lang TEXT NOT NULL,
    translated TEXT NOT NULL,
    PRIMARY KEY (source, lang)
);
CREATE VIRTUAL TABLE track_search USING fts5(title, artist, album, tokenize = 'unicode61 remove_diacritics 2');
CREATE VIRTUAL TABLE artist_search USING fts5(name, tokenize = 'unicode61 remove_diacritics 2');
CREATE VIRTUAL TABLE album_search USING fts5(title, artist, tokenize = 'unicode61 remove_diacritics 2');

CREATE TABLE import_playlists (
    url TEXT PRIMARY KEY,
    name TEXT NOT NULL
);
CREATE TABLE import_tracks (
    playlist_url TEXT NOT NULL REFERENCES import_playlists(url) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    name TEXT,
    artists TEXT,
    album_image TEXT,
    PRIMARY KEY (playlist_url, position)
);
CREATE TABLE site_info (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
);

CREATE TABLE users (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_hash TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
CREATE TABLE sessions (
    token_hash TEXT PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
);
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
CREATE TABLE login_failures (
    name_key TEXT PRIMARY KEY,
    failures INTEGER NOT NULL,
    last_failure_at INTEGER NOT NULL
);
CREATE TABLE playlists (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    image TEXT NOT NULL DEFAULT '',
    created_at INTEGER NOT NULL
);
CREATE INDEX playlists_by_user ON playlists(user_id, id);
CREATE TABLE playlist_songs (
    playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    video_id TEXT NOT NULL,
    title TEXT NOT NULL,
    thumbnail TEXT NOT NULL,
    artist TEXT NOT NULL,
    duration TEXT NOT NULL,
    PRIMARY KEY (playlist_id, position),
    UNIQUE (playlist_id, video_id)
);
CREATE TABLE followed_artists (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    name_key TEXT NOT NULL,
    name TEXT NOT NULL,
    followed_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, name_key)
);
CREATE TABLE offline_songs (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    video_id TEXT NOT NULL,
    title TEXT NOT NULL,
    artist TEXT NOT NULL,
    thumbnail TEXT NOT NULL,
    duration TEXT NOT NULL,
    format TEXT NOT NULL,
    file_size INTEGER NOT NULL,
    downloaded_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, video_id)
);
)sql",
    // Search rows numbered most popular first, with an id column, and prefix indexes for words being
    // typed; filled from the catalogue tables of a database that holds a library already. Tracks of
    // one title in order of popularity, for the exact-title matches of a search.
    R"sql(
DROP INDEX tracks_by_title;
CREATE INDEX tracks_by_title ON tracks(title COLLATE NOCASE, popularity DESC, id);
DROP TABLE track_search;
DROP TABLE artist_search;
DROP TABLE album_search;
CREATE VIRTUAL TABLE track_search USING fts5(title, artist, album, track_id UNINDEXED, prefix = '1 2 3 4 5 6',
                                             tokenize = 'unicode61 remove_diacritics 2');
CREATE VIRTUAL TABLE artist_search USING fts5(name, artist_id UNINDEXED, prefix = '1 2 3 4 5 6',
                                              tokenize = 'unicode61 remove_diacritics 2');
CREATE VIRTUAL TABLE album_search USING fts5(title, artist, album_id UNINDEXED, prefix = '1 2 3 4 5 6',
                                             tokenize = 'unicode61 remove_diacritics 2');
INSERT INTO track_search (rowid, title, artist, album, track_id)
    SELECT ROW_NUMBER() OVER (ORDER BY t.popularity DESC, t.id), t.title, t.artist_text, al.title, t.id
    FROM tracks t JOIN albums al ON al.id = t.album_id;
INSERT INTO album_search (rowid, title, artist, album_id)
    SELECT ROW_NUMBER() OVER (ORDER BY (SELECT MAX(t.popularity) FROM tracks t WHERE t.album_id = al.id) DESC, al.year DESC, al.id),
           al.title, al.artist_text, al.id
    FROM albums al;
INSERT INTO artist_search (rowid, name, artist_id)
    SELECT ROW_NUMBER() OVER (ORDER BY (SELECT MAX(t.popularity) FROM track_artists ta JOIN tracks t ON t.id = ta.track_id
                                        WHERE ta.artist_id = a.id) DESC, a.id),
           a.name, a.id
    FROM artists a;
)sql",
    // A track's genre (empty when unknown), for recommendations of the same kind of music.
    R"sql(
ALTER TABLE tracks ADD COLUMN genre TEXT NOT NULL DEFAULT '';
)sql",
    // Loudness of a track: the gain in dB that brings it to the common level, and its sample peak
    // (1 = full scale); empty where unmeasured.
    R"sql(
ALTER TABLE tracks ADD COLUMN gain_db REAL;
ALTER TABLE tracks ADD COLUMN peak REAL;
)sql",
    // Artist biographies, the stream codec, the language of lyrics, and the source
    // files of an imported music folder (what a second import compares against).
    R"sql(
ALTER TABLE artists ADD COLUMN biography TEXT;
ALTER TABLE tracks ADD COLUMN stream_codec TEXT NOT NULL DEFAULT 'flac';
ALTER TABLE tracks ADD COLUMN disc_number INTEGER NOT NULL DEFAULT 1;
ALTER TABLE images ADD COLUMN source_hash TEXT;
CREATE INDEX images_by_source ON images(source_hash);
ALTER TABLE lyrics ADD COLUMN language TEXT;
CREATE TABLE source_files (
    path TEXT PRIMARY KEY,
    size INTEGER NOT NULL,
    modified_ns INTEGER NOT NULL,
    track_id INTEGER UNIQUE REFERENCES tracks(id) ON DELETE CASCADE
);
)sql",
    // The opening selection's order (suggestion_order.h), filled here for a database that holds a
    // library already, and tracks of one genre by popularity, for related tracks of the same kind.
    R"sql(
CREATE TABLE suggestion_order (
    turn INTEGER NOT NULL,
    popularity INTEGER NOT NULL,
    track_id INTEGER NOT NULL UNIQUE REFERENCES tracks(id) ON DELETE CASCADE,
    PRIMARY KEY (turn, popularity DESC, track_id)
) WITHOUT ROWID;
INSERT INTO suggestion_order (turn, popularity, track_id)
    SELECT ROW_NUMBER() OVER (PARTITION BY first_artist ORDER BY popularity DESC, id), popularity, id
    FROM (SELECT t.id, t.popularity,
                 (SELECT ta.artist_id FROM track_artists ta WHERE ta.track_id = t.id ORDER BY ta.position LIMIT 1)
                     AS first_artist
          FROM tracks t);
CREATE INDEX tracks_by_genre ON tracks(genre COLLATE NOCASE, popularity DESC, id);
)sql",
    // Browsing the library: sort names and the folded keys lists are ordered by (browse_keys.h), the
    // letter an artist is filed under, compilations and release types taken from the tags, dates added,
    // play counts, genres with several values, disc subtitles and MusicBrainz ids. The keys are filled by
    // rebuild_browse_index; rows already here count as added now.
    R"sql(
ALTER TABLE artists ADD COLUMN sort_name TEXT;
ALTER TABLE artists ADD COLUMN sort_key TEXT;
ALTER TABLE artists ADD COLUMN index_letter TEXT;
ALTER TABLE artists ADD COLUMN musicbrainz_id TEXT;
ALTER TABLE albums ADD COLUMN sort_title TEXT;
ALTER TABLE albums ADD COLUMN title_key TEXT;
ALTER TABLE albums ADD COLUMN artist_key TEXT;
ALTER TABLE albums ADD COLUMN year_key INTEGER NOT NULL DEFAULT 0;
ALTER TABLE albums ADD COLUMN compilation INTEGER NOT NULL DEFAULT 0;
ALTER TABLE albums ADD COLUMN kind_from_tags INTEGER NOT NULL DEFAULT 0;
ALTER TABLE albums ADD COLUMN added_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE albums ADD COLUMN play_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE albums ADD COLUMN musicbrainz_id TEXT;
ALTER TABLE tracks ADD COLUMN disc_subtitle TEXT NOT NULL DEFAULT '';
ALTER TABLE tracks ADD COLUMN added_at INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tracks ADD COLUMN play_count INTEGER NOT NULL DEFAULT 0;
ALTER TABLE tracks ADD COLUMN musicbrainz_id TEXT;
UPDATE tracks SET added_at = CAST(strftime('%s', 'now') AS INTEGER);
UPDATE albums SET added_at = CAST(strftime('%s', 'now') AS INTEGER);
CREATE TABLE genres (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    album_count INTEGER NOT NULL DEFAULT 0,
    track_count INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE track_genres (
    track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    genre_id INTEGER NOT NULL REFERENCES genres(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    PRIMARY KEY (track_id, genre_id)
);
CREATE INDEX track_genres_by_genre ON track_genres(genre_id);
CREATE TABLE album_genres (
    album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
    genre_id INTEGER NOT NULL REFERENCES genres(id) ON DELETE CASCADE,
    PRIMARY KEY (album_id, genre_id)
);
CREATE INDEX album_genres_by_genre ON album_genres(genre_id, album_id);
CREATE INDEX artists_by_sort_key ON artists(sort_key, id);
CREATE INDEX artists_by_letter ON artists(index_letter);
CREATE INDEX albums_by_title_key ON albums(title_key, artist_key, id);
CREATE INDEX albums_by_artist_key ON albums(artist_key, year_key, title_key, id);
CREATE INDEX albums_by_year_key ON albums(year_key, artist_key, title_key, id);
CREATE INDEX albums_by_added ON albums(added_at, id);
CREATE INDEX albums_by_plays ON albums(play_count, id);
CREATE INDEX albums_by_type ON albums(compilation, kind);
)sql",
    // Keys for the apps of the self-hosted music world (kept as digests), a user's listens, starred
    // albums, when a song joined a playlist (a starred song's time), the queue a client saved, and listens waiting to
    // be forwarded to ListenBrainz.
    R"sql(
CREATE TABLE api_keys (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    key_hash TEXT NOT NULL UNIQUE,
    created_at INTEGER NOT NULL,
    last_used_at INTEGER
);
CREATE INDEX api_keys_by_user ON api_keys(user_id, id);
CREATE TABLE listens (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    track_id INTEGER NOT NULL REFERENCES tracks(id) ON DELETE CASCADE,
    listened_at INTEGER NOT NULL,
    play_key TEXT
);
CREATE INDEX listens_by_user_time ON listens(user_id, listened_at DESC, id DESC);
CREATE INDEX listens_by_user_track ON listens(user_id, track_id);
CREATE UNIQUE INDEX listens_by_play ON listens(user_id, play_key) WHERE play_key IS NOT NULL;
CREATE TABLE starred_albums (
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    album_id INTEGER NOT NULL REFERENCES albums(id) ON DELETE CASCADE,
    starred_at INTEGER NOT NULL,
    PRIMARY KEY (user_id, album_id)
);
CREATE TABLE play_queues (
    user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    track_ids TEXT NOT NULL,
    current_id TEXT,
    position_ms INTEGER NOT NULL DEFAULT 0,
    changed_at INTEGER NOT NULL,
    changed_by TEXT NOT NULL
);
CREATE TABLE listenbrainz_accounts (
    user_id INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
    sealed_token TEXT NOT NULL,
    refused_at INTEGER,
    refusal TEXT
);
CREATE TABLE listenbrainz_queue (
    id INTEGER PRIMARY KEY,
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    listened_at INTEGER NOT NULL,
    track_name TEXT NOT NULL,
    artist_name TEXT NOT NULL,
    release_name TEXT NOT NULL,
    duration_ms INTEGER NOT NULL
);
CREATE INDEX listenbrainz_queue_by_user ON listenbrainz_queue(user_id, id);
ALTER TABLE playlist_songs ADD COLUMN added_at INTEGER;
)sql",
    // Every artist's tracks by popularity, for related tracks (suggestion_order.h), filled here for a
    // database that holds a library already.
    R"sql(
CREATE TABLE artist_track_order (
    artist_id INTEGER NOT NULL,
    popularity INTEGER NOT NULL,
    track_id INTEGER NOT NULL,
    PRIMARY KEY (artist_id, popularity DESC, track_id)
) WITHOUT ROWID;
INSERT INTO artist_track_order (artist_id, popularity, track_id)
    SELECT ta.artist_id, t.popularity, t.id FROM track_artists ta JOIN tracks t ON t.id = ta.track_id;
)sql",
    // What the first page of a library list shows beside its rows, kept from the last rebuild of the
    // browse index instead of counted over the whole library on every request: the letters of the A to Z
    // index with their counts and first keys, and the number of artists and of releases of each type.
    R"sql(
CREATE TABLE browse_letters (
    letter TEXT PRIMARY KEY,
    artists INTEGER NOT NULL,
    first_key TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE browse_totals (
    name TEXT PRIMARY KEY,
    value INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO browse_letters (letter, artists, first_key)
    SELECT index_letter, COUNT(*), MIN(sort_key) FROM artists WHERE index_letter IS NOT NULL GROUP BY index_letter;
INSERT INTO browse_totals (name, value)
    SELECT 'artists', COUNT(*) FROM artists UNION ALL
    SELECT 'albums', COUNT(*) FROM albums UNION ALL
    SELECT 'albums:compilation', COUNT(*) FROM albums WHERE compilation = 1 UNION ALL
    SELECT 'albums:' || k.kind, (SELECT COUNT(*) FROM albums WHERE compilation = 0 AND kind = k.kind)
        FROM (SELECT 'album' AS kind UNION ALL SELECT 'ep' UNION ALL SELECT 'single') k;
)sql",
    // The library's words, for search that forgives a typing slip (catalogue/spelling.h): the search
    // tables' vocabularies, the words with how many rows use them, and a trigram index over the words.
    R"sql(
CREATE VIRTUAL TABLE track_search_terms USING fts5vocab(track_search, 'row');
CREATE VIRTUAL TABLE album_search_terms USING fts5vocab(album_search, 'row');
CREATE VIRTUAL TABLE artist_search_terms USING fts5vocab(artist_search, 'row');
CREATE TABLE search_words (
    id INTEGER PRIMARY KEY,
    word TEXT NOT NULL UNIQUE,
    uses INTEGER NOT NULL
);
CREATE VIRTUAL TABLE search_word_grams USING fts5(word, content = 'search_words', content_rowid = 'id',
                                                  tokenize = 'trigram');
INSERT INTO search_words (word, uses)
    SELECT term, SUM(doc) FROM (
        SELECT term, doc FROM track_search_terms UNION ALL
        SELECT term, doc FROM album_search_terms UNION ALL
        SELECT term, doc FROM artist_search_terms)
    WHERE length(term) >= 3 AND term GLOB '*[^0-9]*'
    GROUP BY term;
INSERT INTO search_word_grams (search_word_grams) VALUES ('rebuild');
)sql",
    // Imports stored every lyrics text as left to right; the direction now follows the text's script
    // (the importer decides it the same way), so Arabic and Hebrew lyrics imported before run right to left.
    R"sql(
UPDATE lyrics SET right_to_left = 1 WHERE right_to_left = 0 AND runs_right_to_left(body);
)sql",
};

// Reads the number of applied steps from the database header. SQLite reports 0 for a newly created
// database, which makes migrate() start at the first step. The Query is reset when this function
// returns, so the read does not stay open while a step runs.
Result<int> user_version(Database& db) {
    auto q = db.query("PRAGMA user_version");
    if (!q) return q.error();
    auto row = q->step();
    if (!row) return row.error();
    return static_cast<int>(q->int64(0));
}

}  // namespace

// The version is the length of the list, so appending a script raises it without a second constant
// to maintain. With five entries the newest version is 5, reached after kSteps[4].
int schema_version_latest() { return static_cast<int>(kSteps.size()); }

Result<void> migrate(Database& db, int up_to) {
    auto version = user_version(db);
    if (!version) return wrap_error("failed to read schema version", version.error());
    if (version.value() > schema_version_latest())
        return make_error("database schema version " + std::to_string(version.value()) +
                          " is newer than this program knows");
    for (int step = version.value(); step < std::min(up_to, schema_version_latest()); ++step) {
        auto tx = Transaction::begin(db, TransactionKind::immediate);
        if (!tx) return tx.error();
        // Another process may have migrated while we waited for the write lock.
        auto current = user_version(db);
        if (!current) return current.error();
        if (current.value() > step) continue;
        if (auto r = db.exec(kSteps[static_cast<std::size_t>(step)]); !r)
            return wrap_error("failed to apply schema step " + std::to_string(step + 1), r.error());
        if (auto r = db.exec("PRAGMA user_version = " + std::to_string(step + 1)); !r) return r.error();
        if (auto r = tx->commit(); !r) return r.error();
    }
    return {};
}

}  // namespace orvel::catalogue
