/*
 * Checks how a playing track becomes a desktop notice: fitting its text, building the notice, and
 * deciding when one is due. For the last part, JSON messages from the page go into a
 * MediaSessionState, and after each one a TrackNoticeRule looks at that session and the window's
 * focus. The rule carries memory from message to message, so the order of the steps is part of
 * each case.
 */
#include "host/media/track_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvel::media;

TEST(TrackNotice, FitsEveryFieldToOneLineOfValidTextWithinTheCatalogueBound) {
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        std::string text;
        std::size_t max_chars;
        std::string fitted;
    };
    // A newline, tab or carriage return becomes one space, and each byte of a broken sequence
    // becomes its own U+FFFD: the cut-off E3 81 gives two. The limit counts code points, so the
    // ten bytes of the three-character text fit a limit of 3. The ellipsis comes on top of the
    // limit, and text of exactly the limit is left alone.
    const std::vector<Case> cases = {
        {"Morning Light", 300, "Morning Light"},
        {"Line one\nline two\ttabbed\r", 300, "Line one line two tabbed "},
        {"bad \xFF byte, half \xE3\x81", 300, "bad \xEF\xBF\xBD byte, half \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong \xC0\xAF", 300, "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE6\x9D\xB1\xE4\xBA\xAC\xF0\x9F\x8E\xB5", 3, "\xE6\x9D\xB1\xE4\xBA\xAC\xF0\x9F\x8E\xB5"},  // 東京🎵 fits
        {"\xE6\x9D\xB1\xE4\xBA\xAC\xF0\x9F\x8E\xB5!", 3, "\xE6\x9D\xB1\xE4\xBA\xAC\xF0\x9F\x8E\xB5" + ellipsis},
        {"two words", 4, "two" + ellipsis},  // no space left before the ellipsis
        {std::string(1000, 'a'), kMaxNoticeFieldChars, std::string(kMaxNoticeFieldChars, 'a') + ellipsis},
        {std::string(kMaxNoticeFieldChars, 'a'), kMaxNoticeFieldChars, std::string(kMaxNoticeFieldChars, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(fit_notice_text(c.text, c.max_chars), c.fitted) << c.text;
}

TEST(TrackNotice, EscapesTheArtistOnlyForAServiceThatReadsMarkup) {
    NowPlaying track{"<b>Title</b> & co", "Kestrel & <i>Friends</i>", "Dawn", "http://127.0.0.1:1/a.jpg"};
    auto plain = track_notice(track, false);
    EXPECT_EQ(plain.summary, "<b>Title</b> & co");  // the summary is never read as markup
    EXPECT_EQ(plain.body, "Kestrel & <i>Friends</i>");
    EXPECT_EQ(plain.artwork_url, "http://127.0.0.1:1/a.jpg");
    // Same track, now with the flag set: "&", "<" and ">" are escaped in the body.
    EXPECT_EQ(track_notice(track, true).body, "Kestrel &amp; &lt;i&gt;Friends&lt;/i&gt;");
    // A track without a title still needs a summary, so the program's name takes its place.
    EXPECT_EQ(track_notice(NowPlaying{"", "Someone", "", ""}, false).summary, "Orvel");
}

namespace {

// The title is pasted in without JSON escaping, so it must hold no quotes or backslashes.
std::string metadata(const std::string& title) {
    return R"({"kind":"metadata","metadata":{"title":")" + title +
           R"(","artist":"Kestrel","album":"Dawn","artwork":""}})";
}
constexpr const char* kPlaying = R"({"kind":"state","state":"playing"})";
constexpr const char* kPaused = R"({"kind":"state","state":"paused"})";

struct Step {
    std::string message;
    bool focused;
    std::string told;  // the title of the notice due after this message, or empty
};

}  // namespace

TEST(TrackNotice, TellsOfATrackOnceWhenItStartsPlayingUnseen) {
    struct Case {
        const char* what;
        bool enabled;
        std::vector<Step> steps;
    };
    // Playing with the focus counts as seen, so that track stays silent when it resumes in the
    // background. A track that arrives paused is told when it first plays. While playback goes on,
    // new metadata alone brings the notice, as with "Two". Going back to "One" tells it again:
    // only the latest track is remembered, not every one told.
    const std::vector<Case> cases = {
        {"a new track playing while the window is in the background",
         true,
         {{metadata("One"), false, ""}, {kPlaying, false, "One"}, {kPaused, false, ""}, {kPlaying, false, ""}}},
        {"notices switched off", false, {{metadata("One"), false, ""}, {kPlaying, false, ""}}},
        {"the window has the focus when the track starts, and loses it later",
         true,
         {{metadata("One"), true, ""}, {kPlaying, true, ""}, {kPaused, false, ""}, {kPlaying, false, ""}}},
        {"the last track restored paused at start, played later",
         true,
         {{metadata("One"), false, ""}, {kPaused, false, ""}, {kPlaying, false, "One"}}},
        {"the same track set again (repeat, artwork found later), then others while playing on",
         true,
         {{metadata("One"), false, ""},
          {kPlaying, false, "One"},
          {metadata("One"), false, ""},
          {kPlaying, false, ""},
          {metadata("Two"), false, "Two"},
          {kPlaying, false, ""},
          {metadata("One"), false, "One"}}},
        {"the session cleared", true, {{R"({"kind":"metadata","metadata":null})", false, ""}, {kPlaying, false, ""}}},
    };
    for (const auto& c : cases) {
        // A new session and rule for each case, so no remembered track leaks into the next.
        MediaSessionState session;
        TrackNoticeRule rule;
        rule.set_enabled(c.enabled);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            ASSERT_TRUE(session.apply(step.message)) << step.message;
            // Runs after apply, so the rule sees the state that already includes this message.
            auto told = rule.after_message(session, step.focused);
            EXPECT_EQ(told ? told->title : "", step.told) << c.what << ", step " << i;
        }
    }
}

TEST(TrackNotice, ReadsOnlyTheSettingMessage) {
    // Comparing with a full optional keeps a setting of false apart from no setting at all.
    EXPECT_EQ(notices_enabled_message(R"({"enabled":true})"), std::optional<bool>(true));
    EXPECT_EQ(notices_enabled_message(R"({"enabled":false})"), std::optional<bool>(false));
    // Strings and numbers are not converted to a boolean, and text that is empty or not an object
    // gives nullopt instead of throwing.
    for (const char* other : {"", "true", R"({"enabled":"yes"})", R"({"enabled":1})", "[]"})
        EXPECT_EQ(notices_enabled_message(other), std::nullopt) << other;
}
