/*
 * Stores followed artists in the followed_artists table, one row per user and comparison key, next
 * to the spelling to display. follow and unfollow both find the row through artist_name_key, so
 * any spelling that yields the same key reaches the same artist. Both report through
 * db_.changes(), read straight after their own statement, whether a row was really added or
 * deleted.
 */
#include "catalogue/src/user/follows.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace orvel::catalogue {

// "  Nina B\t" becomes "nina b"; a name of blanks alone gives an empty key. The lambda takes
// unsigned char because std::tolower must not be given a negative value.
std::string artist_name_key(std::string_view name) {
    auto first = name.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    auto last = name.find_last_not_of(" \t\r\n");
    std::string key(name.substr(first, last - first + 1));
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

Result<std::vector<std::string>> FollowStore::followed(std::int64_t user_id) {
    // followed_at holds whole seconds, so rowid settles the order of artists followed within the
    // same second.
    auto q = db_.query("SELECT name FROM followed_artists WHERE user_id = ?1 ORDER BY followed_at, rowid");
    if (!q) return q.error();
    q->bind(1, user_id);
    std::vector<std::string> names;
    for (;;) {
        auto row = q->step();
        if (!row) return row.error();
        if (!row.value()) return names;
        names.push_back(q->text(0));
    }
}

Result<bool> FollowStore::follow(std::int64_t user_id, const std::string& name) {
    auto q = db_.query(
        "INSERT INTO followed_artists (user_id, name_key, name, followed_at) VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO "
        "NOTHING");
    if (!q) return q.error();
    auto key = artist_name_key(name);
    auto first = name.find_first_not_of(" \t\r\n");
    // A blank name is not stored and reports false, without an error.
    if (first == std::string::npos) return false;
    auto last = name.find_last_not_of(" \t\r\n");
    q->bind(1, user_id)
        .bind(2, key)
        .bind(3, name.substr(first, last - first + 1))
        .bind(4, static_cast<std::int64_t>(std::time(nullptr)));
    if (auto r = q->run(); !r) return wrap_error("failed to follow artist", r.error());
    return db_.changes() > 0;
}

Result<bool> FollowStore::unfollow(std::int64_t user_id, const std::string& name) {
    auto q = db_.query("DELETE FROM followed_artists WHERE user_id = ?1 AND name_key = ?2");
    if (!q) return q.error();
    q->bind(1, user_id).bind(2, artist_name_key(name));
    if (auto r = q->run(); !r) return wrap_error("failed to unfollow artist", r.error());
    return db_.changes() > 0;
}

}  // namespace orvel::catalogue
