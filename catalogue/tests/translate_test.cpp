// /api/translate against the Apertium installation of this machine (scripts/setup.sh installs it):
// direct pairs and pivots keep one output line per input line; no route, an unknown source, an
// oversized text and bad fields are refused with clear answers; and the filter runner's own limits.
#include "catalogue/src/translation/filter_process.h"
#include "catalogue/src/translation/translator.h"
#include "catalogue/tests/test_server.h"
#include "common/text/ascii.h"

#include <algorithm>

namespace orvel::catalogue::testing {
namespace {

using TranslateTest = CatalogueTest;

// POST /api/translate, waiting as long as the server's own limit allows: Apertium starts slowly
// on a busy machine, and a pivot runs it twice.
Reply translate(std::uint16_t port, const Json& body) {
    auto text = body.dump();
    orvel::testing::RawClient c(port);
    c.send(
        "POST /api/translate HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(text.size()) + "\r\n\r\n" + text);
    auto raw = c.read_response(40000);
    if (!raw) {
        ADD_FAILURE() << "no answer to POST /api/translate";
        return {};
    }
    return Reply{raw->status, raw->headers, raw->body};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

TEST_F(TranslateTest, TranslatesLineForLineDirectlyAndThroughAPivot) {
    struct Case {
        std::string text, source, target;
        std::vector<std::string> words;  // one expected word per line ("" for a line that must stay empty)
    };
    const std::vector<Case> cases = {
        {"Hola amigo\nLa noche", "spa", "eng", {"hello", "night"}},
        {"Hola amigo\n\nLa noche\n", "spa", "eng", {"hello", "", "night", ""}},  // empty lines and the end kept
        {"The night\nMy friend", "eng", "spa", {"noche", "amigo"}},
        {"Bonjour\nLa nuit", "fra", "eng", {"good", "night"}},      // through Spanish
        {"The night\nThe house", "eng", "por", {"noite", "casa"}},  // through Spanish
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.source + "->" + tc.target + ": " + tc.text);
        auto reply = translate(port(), {{"text", tc.text}, {"targetLang", tc.target}, {"sourceLang", tc.source}});
        ASSERT_EQ(reply.status, 200) << reply.body;
        auto out = lines_of(reply.json()["translatedText"].get<std::string>());
        ASSERT_EQ(out.size(), tc.words.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (tc.words[i].empty() && lines_of(tc.text)[i].empty())
                EXPECT_EQ(out[i], "");
            else
                EXPECT_NE(orvel::lower(out[i]).find(tc.words[i]), std::string::npos) << out[i];
        }
        EXPECT_EQ(reply.json()["targetLang"], tc.target);
    }
    // Same language: the text as it is.
    EXPECT_EQ(
        translate(port(), {{"text", "Hola"}, {"targetLang", "spa"}, {"sourceLang", "SPA"}}).json()["translatedText"],
        "Hola");
}

TEST_F(TranslateTest, RefusesWhatItCannotOrMayNotTranslate) {
    auto c = client();
    auto no_route = c.post("/api/translate", {{"text", "Hola"}, {"targetLang", "jpn"}, {"sourceLang", "spa"}});
    EXPECT_EQ(no_route.status, 422);
    EXPECT_EQ(no_route.json()["error"], "No translation from Spanish to jpn is available");
    EXPECT_EQ(no_route.json()["sourceLang"], "spa");
    EXPECT_EQ(no_route.json()["targetLang"], "jpn");

    auto unknown_source = c.post("/api/translate", {{"text", "Hola"}, {"targetLang", "eng"}, {"sourceLang", ""}});
    EXPECT_EQ(unknown_source.status, 422);
    EXPECT_NE(unknown_source.json()["error"].get<std::string>().find("English"), std::string::npos);

    const std::string limit_text(20 * 1024, 'a');
    EXPECT_EQ(
        c.post("/api/translate", {{"text", limit_text + "a"}, {"targetLang", "eng"}, {"sourceLang", "spa"}}).status,
        413);

    EXPECT_EQ(c.post("/api/translate", {{"text", 5}, {"targetLang", "fra"}}).status, 400);
    EXPECT_EQ(c.post("/api/translate", {{"text", "x"}, {"targetLang", "f'; --"}}).status, 400);
    EXPECT_EQ(c.post("/api/translate", {{"text", "x"}, {"targetLang", "eng"}, {"sourceLang", "-u x"}}).status, 400);
}

TEST(TranslatorRoutes, InstalledPairsGiveDirectAndPivotRoutes) {
    auto pairs = installed_pairs(TranslatorOptions{}.modes_dir);
    ASSERT_EQ(find_route(pairs, "spa", "eng"), (std::vector<std::string>{"spa-eng"}));
    EXPECT_EQ(find_route(pairs, "fra", "eng"), (std::vector<std::string>{"fr-es", "spa-eng"}));
    EXPECT_EQ(find_route(pairs, "eng", "por"), (std::vector<std::string>{"eng-spa", "es-pt"}));
    EXPECT_EQ(find_route(pairs, "spa", "jpn"), std::nullopt);
    EXPECT_EQ(find_route(pairs, "deu", "eng"), std::nullopt);
}

TEST(FilterProcess, AnswersOutputAndEndsProgramsThatFailOrOverrun) {
    auto echoed = run_filter({"cat"}, "one\ntwo\n", std::chrono::milliseconds(5000));
    ASSERT_TRUE(echoed) << echoed.error().message;
    EXPECT_EQ(echoed.value(), "one\ntwo\n");

    // Input larger than a pipe's buffer, with output flowing back at the same time.
    std::string big(300 * 1024, 'x');
    auto large = run_filter({"cat"}, big, std::chrono::milliseconds(10000));
    ASSERT_TRUE(large);
    EXPECT_EQ(large.value().size(), big.size());

    auto failing = run_filter({"sh", "-c", "echo broken >&2; exit 3", "ignored"}, "", std::chrono::milliseconds(5000));
    ASSERT_FALSE(failing);
    EXPECT_NE(failing.error().message.find("broken"), std::string::npos);

    // A program (and its child) that never answers is ended at the limit.
    auto start = std::chrono::steady_clock::now();
    auto stuck = run_filter({"sh", "-c", "sleep 30 & sleep 30"}, "", std::chrono::milliseconds(300));
    ASSERT_FALSE(stuck);
    EXPECT_NE(stuck.error().message.find("no answer within 300 ms"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // A program that stops reading early: the write fails quietly instead of ending this process.
    auto closed = run_filter({"sh", "-c", "exec 0<&-; echo done"}, big, std::chrono::milliseconds(5000));
    ASSERT_TRUE(closed) << closed.error().message;
    EXPECT_EQ(closed.value(), "done\n");

    EXPECT_FALSE(run_filter({"/nonexistent/program"}, "", std::chrono::milliseconds(1000)));
}

}  // namespace
}  // namespace orvel::catalogue::testing
