/*
 * Refills two ranking tables from the catalogue in one SQL script, deleting the old rows before it
 * inserts the new ones.
 */
#include "catalogue/src/catalogue/suggestion_order.h"

namespace orvel::catalogue {

Result<void> rebuild_recommendation_order(Database& db) {
    // Equal popularity goes to the lower id. A track with no artist has a NULL first_artist, and
    // all such tracks take turns as one group.
    auto r = db.exec(R"sql(
DELETE FROM suggestion_order;
INSERT INTO suggestion_order (turn, popularity, track_id)
    SELECT ROW_NUMBER() OVER (PARTITION BY first_artist ORDER BY popularity DESC, id), popularity, id
    FROM (SELECT t.id, t.popularity,
                 (SELECT ta.artist_id FROM track_artists ta WHERE ta.track_id = t.id ORDER BY ta.position LIMIT 1)
                     AS first_artist
          FROM tracks t);
DELETE FROM artist_track_order;
INSERT INTO artist_track_order (artist_id, popularity, track_id)
    SELECT ta.artist_id, t.popularity, t.id FROM track_artists ta JOIN tracks t ON t.id = ta.track_id;
)sql");
    if (!r) return wrap_error("failed to order the opening selection", r.error());
    return {};
}

}  // namespace orvel::catalogue
