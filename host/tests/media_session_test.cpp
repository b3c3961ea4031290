/*
 * Feeds JSON messages, as the page would send them, into the media session state and reads back
 * what it kept: track, actions, position, settings and counters. Times are passed in where
 * positions matter, so playback is computed from the given instants and no test has to sleep. A
 * message that is refused makes apply return false and leaves the earlier state as it was. One
 * test checks the script text that is generated for a channel name.
 */
#include "host/media/media_session.h"

#include <gtest/gtest.h>

using namespace orvel::media;
using namespace std::chrono_literals;

TEST(MediaSessionState, FollowsThePageAndIgnoresWhatIsNotItsMessage) {
    MediaSessionState s;
    auto t0 = MediaSessionState::Clock::time_point(100s);
    ASSERT_TRUE(s.apply(
        R"({"kind":"metadata","metadata":{"title":"Morning","artist":"Kestrel","album":"Dawn","artwork":"http://127.0.0.1:1/a.jpg"}})",
        t0));
    // The 7 is not a string, yet the message is still accepted and its valid names count.
    ASSERT_TRUE(s.apply(R"({"kind":"actions","actions":["play","pause","nexttrack",7]})", t0));
    ASSERT_TRUE(s.apply(R"({"kind":"position","duration":200,"position":50,"rate":1})", t0));
    ASSERT_TRUE(s.apply(R"({"kind":"state","state":"playing"})", t0));
    EXPECT_EQ(s.now_playing().album, "Dawn");
    EXPECT_EQ(s.now_playing().art_url, "http://127.0.0.1:1/a.jpg");
    EXPECT_TRUE(s.handles("nexttrack"));
    EXPECT_FALSE(s.handles("previoustrack"));
    // Position is the reported value plus the time since then at the given rate: 50 + 10 * 1 = 60.
    // After 1000 s it would be 1050, so the duration of 200 caps it.
    EXPECT_DOUBLE_EQ(s.position(t0 + 10s), 60);     // runs on while playing
    EXPECT_DOUBLE_EQ(s.position(t0 + 1000s), 200);  // never past the end

    ASSERT_TRUE(s.apply(R"({"kind":"state","state":"paused"})", t0 + 4s));
    // The pause arrived 4 s after the report at 50, which freezes the position at 54 however late
    // it is read.
    EXPECT_DOUBLE_EQ(s.position(t0 + 30s), 54);  // stands still while paused

    unsigned track = s.track_number();
    // These cover empty text, broken JSON, a non-object, an unknown state, an unknown kind and a
    // wrongly typed list.
    for (const char* bad : {"", "not json", "[]", R"({"kind":"state","state":"flying"})", R"({"kind":"volume"})",
                            R"({"kind":"actions","actions":"play"})"})
        EXPECT_FALSE(s.apply(bad, t0)) << bad;
    EXPECT_EQ(s.state(), PlaybackState::Paused);
    EXPECT_EQ(s.track_number(), track);

    ASSERT_TRUE(s.apply(R"({"kind":"metadata","metadata":null})", t0));
    EXPECT_FALSE(s.has_metadata());
    // Losing the metadata counts as a track change too, so a reader that compares numbers notices
    // it.
    EXPECT_GT(s.track_number(), track);
}

TEST(MediaSessionState, TheScriptNamesItsChannelAsAString) {
    auto script = media_session_script("orvel\"Media");
    // The quote inside the name must come out escaped, or it would end the script's string early.
    EXPECT_NE(script.find(R"(["orvel\"Media"])"), std::string::npos);
    EXPECT_EQ(script.find("HANDLER"), std::string::npos);
}

TEST(MediaSessionState, TheSameTrackPublishedAgainIsNoNewTrack) {
    MediaSessionState s;
    const char* track =
        R"({"kind":"metadata","metadata":{"title":"Two","artist":"Mara, Kenji","artists":["Mara","Kenji",""],"entry":"context-1-5"}})";
    ASSERT_TRUE(s.apply(track));
    unsigned first = s.track_number();
    // The empty third artist is dropped from the list.
    EXPECT_EQ(s.now_playing().artists, (std::vector<std::string>{"Mara", "Kenji"}));
    EXPECT_EQ(s.now_playing().entry, "context-1-5");
    ASSERT_TRUE(s.apply(track));  // a resume publishes it again
    EXPECT_EQ(s.track_number(), first);
    ASSERT_TRUE(s.apply(
        R"({"kind":"metadata","metadata":{"title":"Two","artist":"Mara, Kenji","artists":["Mara","Kenji"],"entry":"context-2-5"}})"));
    // Only the entry differs in content, context-2-5 against context-1-5, and that alone makes it
    // a new track.
    EXPECT_GT(s.track_number(), first);  // the same track at another place in the queue
}

TEST(MediaSessionState, KeepsThePlayersSettingsAndCountsSeeks) {
    MediaSessionState s;
    auto t0 = MediaSessionState::Clock::time_point(100s);
    EXPECT_FALSE(s.has_settings());
    ASSERT_TRUE(s.apply(R"({"kind":"settings","volume":0.8,"loop":"Track","shuffle":true})", t0));
    EXPECT_DOUBLE_EQ(s.settings().volume, 0.8);
    EXPECT_EQ(s.settings().loop, LoopStatus::Track);
    EXPECT_TRUE(s.settings().shuffle);
    ASSERT_TRUE(s.apply(R"({"kind":"settings","volume":7,"loop":"Playlist","shuffle":false})", t0));
    EXPECT_DOUBLE_EQ(s.settings().volume, 1);  // never past full
    // An unknown loop word, a missing shuffle, a missing position and a position sent as text are
    // refused whole, so the volume of 0.5 is not taken over either.
    for (const char* bad : {R"({"kind":"settings","volume":0.5,"loop":"Forever","shuffle":false})",
                            R"({"kind":"settings","volume":0.5,"loop":"None"})", R"({"kind":"seeked"})",
                            R"({"kind":"seeked","position":"3"})"})
        EXPECT_FALSE(s.apply(bad, t0)) << bad;
    EXPECT_EQ(s.settings().loop, LoopStatus::Playlist);

    ASSERT_TRUE(s.apply(R"({"kind":"position","duration":30,"position":10,"rate":1})", t0));
    EXPECT_EQ(s.seek_number(), 0u);  // a position report is no seek
    ASSERT_TRUE(s.apply(R"({"kind":"seeked","position":11})", t0));
    EXPECT_EQ(s.seek_number(), 1u);
    EXPECT_DOUBLE_EQ(s.position(t0), 11);
    ASSERT_TRUE(s.apply(R"({"kind":"seeked","position":99})", t0));
    // A seek to 99 in a track of 30 is accepted but clamped to the end.
    EXPECT_DOUBLE_EQ(s.position(t0), 30);  // within the track
}
