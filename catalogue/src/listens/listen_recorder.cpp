/*
 * Writes listens into the history and reads it back. `record` does its work in one transaction: it
 * checks the track, inserts the listen, raises the play counts and, for a user with a ListenBrainz
 * account, adds a row to the forwarding queue. Only after the commit does it call the `wake_`
 * callback. `recent_listens` and `most_played` group the stored rows by track, on a connection the
 * caller passes in.
 */
#include "catalogue/src/listens/listen_recorder.h"

namespace orvel::catalogue {

Result<ListenResult> ListenRecorder::record(std::int64_t user_id, std::int64_t track_id, std::int64_t listened_at,
                                            const std::optional<std::string>& play_key) {
    // Declared outside the block so that the callback runs after the commit, once the transaction
    // and the connection handle have gone out of scope.
    bool queued = false;
    {
        auto db = pool_.acquire();
        if (!db) return db.error();
        // An immediate transaction takes SQLite's write lock at once, so the track found by the
        // check below cannot be deleted by another connection before the inserts.
        auto tx = Transaction::begin(**db, TransactionKind::immediate);
        if (!tx) return tx.error();
        auto known = (*db)->query("SELECT 1 FROM tracks WHERE id = ?1");
        if (!known) return known.error();
        known->bind(1, track_id);
        auto row = known->step();
        if (!row) return row.error();
        if (!row.value()) return ListenResult::unknown_track;
        known->reset();
        auto insert = (*db)->query(
            "INSERT INTO listens (user_id, track_id, listened_at, play_key) VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO "
            "NOTHING");
        if (!insert) return insert.error();
        insert->bind(1, user_id).bind(2, track_id).bind(3, listened_at).bind(4, play_key);
        if (auto r = insert->run(); !r) return wrap_error("failed to record a listen", r.error());
        // The insert names no conflict target, so a clash on any unique constraint skips the row
        // and leaves zero changes. Returning here keeps a repeated play out of the counts and the
        // queue.
        if ((*db)->changes() == 0) return ListenResult::repeated;
        // The library's own play counts order its "most played" lists.
        for (const char* count : {"UPDATE tracks SET play_count = play_count + 1 WHERE id = ?1",
                                  "UPDATE albums SET play_count = play_count + 1 WHERE id = (SELECT album_id FROM "
                                  "tracks WHERE id = ?1)"}) {
            auto q = (*db)->query(count);
            if (!q) return q.error();
            q->bind(1, track_id);
            if (auto r = q->run(); !r) return wrap_error("failed to count a play", r.error());
        }
        // Copies the names as they are now, so later changes to the track do not alter a waiting
        // listen. A user without an account selects no row; one whose token was refused still gets
        // the listen queued.
        auto queue = (*db)->query(
            "INSERT INTO listenbrainz_queue (user_id, listened_at, track_name, artist_name, release_name, duration_ms) "
            "SELECT ?1, ?3, t.title, t.artist_text, al.title, t.duration_ms FROM tracks t JOIN albums al ON al.id = "
            "t.album_id WHERE t.id = ?2 AND EXISTS (SELECT 1 FROM listenbrainz_accounts WHERE user_id = ?1)");
        if (!queue) return queue.error();
        queue->bind(1, user_id).bind(2, track_id).bind(3, listened_at);
        if (auto r = queue->run(); !r) return wrap_error("failed to queue a listen for ListenBrainz", r.error());
        queued = (*db)->changes() > 0;
        if (auto r = tx->commit(); !r) return wrap_error("failed to record a listen", r.error());
    }
    if (queued && wake_) wake_();
    return ListenResult::recorded;
}

Result<std::vector<std::int64_t>> recent_listens(Database& db, std::int64_t user_id, int limit) {
    // Listens of track 5 at times 100 and 300 and of track 7 at 200 give 5, 7. For equal times the
    // track with the higher listen id comes first.
    auto q = db.query(
        "SELECT track_id FROM listens WHERE user_id = ?1 GROUP BY track_id ORDER BY MAX(listened_at) DESC, MAX(id) "
        "DESC LIMIT ?2");
    if (!q) return q.error();
    q->bind(1, user_id).bind(2, limit);
    std::vector<std::int64_t> ids;
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return ids;
        ids.push_back(q->int64(0));
    }
}

Result<std::vector<std::pair<std::int64_t, std::int64_t>>> most_played(Database& db, std::int64_t user_id, int limit) {
    // Tracks with equal counts are ordered by their latest listen, newest first.
    auto q = db.query(
        "SELECT track_id, COUNT(*) AS plays FROM listens WHERE user_id = ?1 GROUP BY track_id ORDER BY plays DESC, "
        "MAX(listened_at) DESC LIMIT ?2");
    if (!q) return q.error();
    q->bind(1, user_id).bind(2, limit);
    std::vector<std::pair<std::int64_t, std::int64_t>> list;
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return list;
        list.emplace_back(q->int64(0), q->int64(1));
    }
}

}  // namespace orvel::catalogue
