/*
 * Drives the routes for playlists, followed artists and offline songs as the owner, as another
 * user and without a session. Each test has its own server and data folder from CatalogueTest,
 * signs up the users it needs, and reuses ids taken from earlier answers. Playlists and followed
 * artists are set up through the routes themselves, while offline songs are written straight into
 * the database. Changes are mostly confirmed by reading the lists back.
 */
#include "catalogue/tests/test_server.h"

#include "catalogue/src/user/offline_songs.h"

#include <thread>

namespace orvel::catalogue::testing {
namespace {

using UserPathsTest = CatalogueTest;

// The tests pass made-up numbers as ids, so adding a song does not depend on a fixture track with
// that id.
Json song(const std::string& id, const std::string& title = "A song") {
    return {{"videoId", id}, {"title", title}, {"thumbnail", "/api/proxy-image?url=x"}, {"artist", "Nova Lane"}};
}

// Every case is sent three times, always naming the owner: without a session it must give 401,
// with the other user's session 403, and with the owner's a 2xx status.
TEST_F(UserPathsTest, EveryUserScopedPathRefusesAnonymousAndOtherUsersAndServesTheOwner) {
    auto owner = client();
    owner.sign_up("owner");
    auto other = client();
    other.sign_up("other");
    auto pid = owner.post("/playlists", {{"name", "Mine"}, {"username", "owner"}}).json()["id"].get<std::string>();

    struct Case {
        std::string method, target;
        std::optional<Json> body;
    };
    // The body is taken by value, so the name can be added to a copy and the result returned.
    auto with_user = [](Json body, const std::string& name) {
        body["username"] = name;
        return body;
    };
    auto cases = [&](const std::string& name) {
        // The order matters for the owner, whose requests really change data: the artist is
        // followed before being unfollowed. No case deletes the playlist, so its id stays valid.
        // Removing an offline song that was never recorded must still succeed.
        return std::vector<Case>{
            {"GET", "/playlists?username=" + name, std::nullopt},
            {"POST", "/playlists", with_user({{"name", "New"}}, name)},
            {"POST", "/playlists/" + pid + "/songs", with_user(song("1"), name)},
            {"PUT", "/playlists/" + pid, with_user({{"name", "Renamed"}}, name)},
            {"GET", "/artists/followed?username=" + name, std::nullopt},
            {"POST", "/artists/follow", with_user({{"artistName", "Nova Lane"}}, name)},
            {"POST", "/artists/unfollow", with_user({{"artistName", "Nova Lane"}}, name)},
            {"GET", "/offline-songs?username=" + name, std::nullopt},
            {"POST", "/offline-songs/remove", with_user({{"videoId", "1"}}, name)},
        };
    };
    auto send = [](Client& c, const Case& k) {
        // Both sides of the conditional need a common type, hence the optional spelled out next to
        // nullopt.
        return c.request(k.method, k.target, k.body ? std::optional<std::string>(k.body->dump()) : std::nullopt);
    };
    for (const auto& k : cases("owner")) {
        // A new client for each case starts without a cookie, so the request is sure to be
        // anonymous.
        auto anonymous = client();
        EXPECT_EQ(send(anonymous, k).status, 401) << k.method << " " << k.target;
        // The request names somebody else, which gives 403. Without a name, another user's
        // playlist gives 404, as the next test shows.
        EXPECT_EQ(send(other, k).status, 403) << k.method << " " << k.target;
        auto mine = send(owner, k);
        EXPECT_GE(mine.status, 200) << k.method << " " << k.target << mine.body;
        EXPECT_LT(mine.status, 300) << k.method << " " << k.target << mine.body;
    }
    // Naming oneself in another letter case is fine; naming nobody acts for the session's user.
    EXPECT_EQ(owner.get("/playlists?username=OWNER").status, 200);
    EXPECT_EQ(owner.post("/playlists", {{"name", "Liked Songs"}}).status, 201);
    EXPECT_EQ(owner.post("/playlists", {{"name", "Imported"}, {"username", nullptr}}).status, 201);
}

// The other user gets 404 for reading, changing and deleting alike, the same answer as for a
// deleted playlist, so it does not reveal that the id is in use.
TEST_F(UserPathsTest, AnotherUsersPlaylistDoesNotExistForYou) {
    auto owner = client();
    owner.sign_up("owner");
    auto pid = owner.post("/playlists", {{"name", "Mine"}}).json()["id"].get<std::string>();
    ASSERT_EQ(owner.post("/playlists/" + pid + "/songs", song("7")).status, 201);
    auto other = client();
    other.sign_up("other");
    EXPECT_EQ(other.get("/playlists/" + pid).status, 404);
    EXPECT_EQ(other.put("/playlists/" + pid, {{"name", "Stolen"}}).status, 404);
    EXPECT_EQ(other.post("/playlists/" + pid + "/songs", song("8")).status, 404);
    EXPECT_EQ(other.del("/playlists/" + pid + "/songs/7").status, 404);
    EXPECT_EQ(other.del("/playlists/" + pid).status, 404);
    EXPECT_EQ(other.get("/playlists").json()["playlists"].size(), 0u);
    // The 404s alone do not prove that nothing was written, so the owner reads the playlist back:
    // the name is unchanged and song 7 is still the only one.
    auto mine = owner.get("/playlists/" + pid).json();
    EXPECT_EQ(mine["name"], "Mine");
    EXPECT_EQ(mine["songs"].size(), 1u);
    EXPECT_EQ(client().get("/playlists/" + pid).status, 401);
}

// One playlist passes through its whole life, and each step builds on what the earlier ones left
// behind.
TEST_F(UserPathsTest, PlaylistLifecycle) {
    auto c = client();
    c.sign_up("mira");
    auto created =
        c.post("/playlists", {{"name", "  Road \"Trip\"; DROP TABLE playlists; --  "}, {"username", "mira"}});
    ASSERT_EQ(created.status, 201);
    auto pid = created.json()["id"].get<std::string>();
    // Outer blanks are trimmed, while the quotes and SQL signs inside come back unchanged.
    EXPECT_EQ(created.json()["name"], "Road \"Trip\"; DROP TABLE playlists; --");
    EXPECT_EQ(created.json()["songs"], Json::array());

    EXPECT_EQ(c.post("/playlists/" + pid + "/songs", song("11", "First")).status, 201);
    // This body says thumb and channel where the other songs say thumbnail and artist. The list
    // below must show both songs with the same field names.
    EXPECT_EQ(c.post("/playlists/" + pid + "/songs",
                     {{"videoId", "12"}, {"title", "Second"}, {"thumb", "t"}, {"channel", "K"}})
                  .status,
              201);
    // A repeated id gets 200 instead of 201, adds no entry and does not change the stored title,
    // which is still "First" in the list below.
    EXPECT_EQ(c.post("/playlists/" + pid + "/songs", song("11", "First again")).status, 200);  // already there
    EXPECT_EQ(c.post("/playlists/" + pid + "/songs", {{"title", "no id"}}).status, 400);

    auto list = c.get("/playlists?username=mira").json()["playlists"];
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list[0]["songs"].size(), 2u);
    // The whole object is compared, so a duration that was not sent must still be present, as an
    // empty text.
    EXPECT_EQ(list[0]["songs"][0], (Json{{"videoId", "11"},
                                         {"title", "First"},
                                         {"thumbnail", "/api/proxy-image?url=x"},
                                         {"artist", "Nova Lane"},
                                         {"duration", ""}}));
    EXPECT_EQ(list[0]["songs"][1]["thumbnail"], "t");
    EXPECT_EQ(list[0]["songs"][1]["artist"], "K");

    auto renamed = c.put("/playlists/" + pid, {{"name", "Renamed"}, {"description", "for the road"}});
    EXPECT_EQ(renamed.json()["name"], "Renamed");
    EXPECT_EQ(renamed.json()["description"], "for the road");
    // Nothing is left of the blanks after trimming, so this is refused just like the empty name
    // further down.
    EXPECT_EQ(c.put("/playlists/" + pid, {{"name", "   "}}).status, 400);

    EXPECT_EQ(c.del("/playlists/" + pid + "/songs/11").status, 200);
    EXPECT_EQ(c.del("/playlists/" + pid + "/songs/11").status, 404);
    EXPECT_EQ(c.get("/playlists/" + pid).json()["songs"].size(), 1u);

    EXPECT_EQ(c.del("/playlists/" + pid).status, 200);
    EXPECT_EQ(c.get("/playlists/" + pid).status, 404);
    EXPECT_EQ(c.post("/playlists", {{"name", ""}}).status, 400);
    EXPECT_EQ(c.post("/playlists", Json::object()).status, 400);
}

// Eight threads add twelve songs each under one session. All 96 must arrive, and each thread's
// songs must keep their order, but the threads may mix freely.
TEST_F(UserPathsTest, ConcurrentAdditionsToOnePlaylistLoseNothing) {
    auto c = client();
    c.sign_up("mira");
    auto pid = c.post("/playlists", {{"name", "Party"}}).json()["id"].get<std::string>();
    constexpr int kWriters = 8, kSongsEach = 12;
    std::vector<std::thread> writers;
    // Each thread writes only its own slot, so no lock is needed, and the results are checked
    // after the joins.
    std::vector<int> failures(kWriters, 0);
    for (int w = 0; w < kWriters; ++w) {
        // The loop goes on changing w while threads run, so it is copied. The other captures are
        // references, which hold because the threads are joined before the test ends.
        writers.emplace_back([&, w] {
            // request may write to the client's cookie, so each thread has a client of its own and
            // sends the shared session as an extra header.
            Client mine(port());
            for (int s = 0; s < kSongsEach; ++s) {
                // Song 7 of writer 3 gets id 307, from which 307 / 100 and 307 % 100 give both
                // numbers back. This holds as long as a writer adds no more than 100 songs.
                auto id = std::to_string(w * 100 + s);
                auto reply = mine.request("POST", "/playlists/" + pid + "/songs", song(id).dump(),
                                          "Cookie: " + c.cookie() + "\r\n");
                // All ids are different, so a 200 would mean that a new song was taken for one
                // already there.
                if (reply.status != 201) ++failures[w];
            }
        });
    }
    for (auto& t : writers) t.join();
    for (int w = 0; w < kWriters; ++w) EXPECT_EQ(failures[w], 0) << "writer " << w;
    auto songs = c.get("/playlists/" + pid).json()["songs"];
    ASSERT_EQ(songs.size(), static_cast<std::size_t>(kWriters * kSongsEach));
    // Each writer's songs appear in the order it added them.
    std::vector<int> last(kWriters, -1);
    for (const auto& s : songs) {
        int id = std::stoi(s["videoId"].get<std::string>());
        // Starting from -1 lets song 0 pass. If 303 came after 304, 3 would not be greater than 4
        // and the check would fail.
        EXPECT_GT(id % 100, last[id / 100]);
        last[id / 100] = id % 100;
    }
    // And every reader sees the same order.
    EXPECT_EQ(c.get("/playlists").json()["playlists"][0]["songs"], songs);
}

// Case and outer blanks do not count in the comparison, but the first spelling is the one kept:
// the second follow changes nothing, and the list still says "Nova Lane".
TEST_F(UserPathsTest, FollowedArtistsCompareNamesIgnoringCaseAndBlanks) {
    auto c = client();
    c.sign_up("mira");
    EXPECT_EQ(c.post("/artists/follow", {{"username", "mira"}, {"artistName", "Nova Lane"}}).status, 200);
    EXPECT_EQ(c.post("/artists/follow", {{"username", "mira"}, {"artistName", "  nova lane "}}).json()["changed"],
              false);
    EXPECT_EQ(c.post("/artists/follow", {{"username", "mira"}, {"artistName", "Kite Harbor"}}).status, 200);
    EXPECT_EQ(c.get("/artists/followed?username=mira").json()["artists"], (Json{"Nova Lane", "Kite Harbor"}));
    EXPECT_EQ(c.post("/artists/unfollow", {{"username", "mira"}, {"artistName", "NOVA LANE"}}).json()["changed"], true);
    // The braces build an array with one element, not a plain string, which is the form the route
    // answers with.
    EXPECT_EQ(c.get("/artists/followed?username=mira").json()["artists"], (Json{"Kite Harbor"}));
    EXPECT_EQ(c.post("/artists/follow", {{"username", "mira"}, {"artistName", "   "}}).status, 400);
}

TEST_F(UserPathsTest, OfflineSongsAreListedAndRemovedPerUser) {
    auto c = client();
    c.sign_up("mira");
    auto other = client();
    other.sign_up("other");
    {
        // This is a second connection to the database of the running server. The block ends it
        // before the requests below.
        auto db = Database::open(database_path(data_dir().string()));
        ASSERT_TRUE(db.ok());
        OfflineSongStore store(**db);
        // The first argument is the user's id. mira signed up first in a new database and is 1,
        // and the other user is 2, so the order of the sign-ups above must not change.
        ASSERT_TRUE(store.record(1, {"11", "First", "Nova Lane", "thumb", "1:01", "mp3", 1234}).ok());
        ASSERT_TRUE(store.record(1, {"12", "Second", "Kite Harbor", "", "0:30", "flac", 99}).ok());
        ASSERT_TRUE(store.record(2, {"13", "Theirs", "Layla Noor", "", "", "mp3", 5}).ok());
    }
    auto songs = c.get("/offline-songs?username=mira").json()["songs"];
    ASSERT_EQ(songs.size(), 2u);
    EXPECT_EQ(songs[0]["videoId"], "11");
    EXPECT_EQ(songs[0]["thumbnail"], "thumb");
    EXPECT_EQ(songs[0]["fileSize"], 1234);
    // Song 13 was recorded for the other user, so nothing is removed here, and the last line of
    // the test finds it still in place.
    EXPECT_EQ(c.post("/offline-songs/remove", {{"username", "mira"}, {"videoId", "13"}}).json()["removed"], false);
    EXPECT_EQ(c.post("/offline-songs/remove", {{"username", "mira"}, {"videoId", "11"}}).json()["removed"], true);
    EXPECT_EQ(c.get("/offline-songs").json()["songs"].size(), 1u);
    EXPECT_EQ(other.get("/offline-songs").json()["songs"].size(), 1u);
}

}  // namespace
}  // namespace orvel::catalogue::testing
