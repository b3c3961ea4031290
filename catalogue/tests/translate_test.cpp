// /api/translate against the Apertium installation of this machine (scripts/setup.sh installs it):
// direct pairs and pivots keep one output line per input line; no route, an unknown source, an
// oversized text and bad fields are refused with clear answers; and the filter runner's own limits.
#include "catalogue/src/translation/filter_process.h"
#include "catalogue/src/translation/translation_pairs.h"
#include "catalogue/src/translation/translator.h"
#include "catalogue/tests/test_server.h"
#include "common/text/ascii.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

namespace orvel::catalogue::testing {
namespace {

using TranslateTest = CatalogueTest;

// POST /api/translate, waiting as long as the server's own limit allows: Apertium starts slowly
// on a busy machine, and a pivot runs it twice.
Reply translate(std::uint16_t port, const Json& body) {
    auto text = body.dump();
    // Client::request has no parameter for the waiting time, so this talks to the raw client
    // directly and passes its own limit to read_response.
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

// A text with n line breaks gives n + 1 lines, and the part after the last break is kept even when
// empty: "a\n" gives "a" and "". Input and output can therefore be compared line by line,
// including a break at the end.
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

// Runs each case through the server and the installed language data. One typical word per line is
// looked for, in lower case, because the full wording depends on that data.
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
        {"La noche\nMi casa", "spa", "ita", {"notte", "casa"}},
        {"La casa", "spa", "srd", {"domo"}},  // through Catalan
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.source + "->" + tc.target + ": " + tc.text);
        auto reply = translate(port(), {{"text", tc.text}, {"targetLang", tc.target}, {"sourceLang", tc.source}});
        ASSERT_EQ(reply.status, 200) << reply.body;
        auto out = lines_of(reply.json()["translatedText"].get<std::string>());
        // This must stop the test, since the loop below uses the output's line numbers to index
        // the expected words.
        ASSERT_EQ(out.size(), tc.words.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            // An empty word would be found in any line, so blank lines need an exact check. In the
            // second case the text splits into four lines, of which the second and the fourth must
            // come back empty.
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

// The status tells the kinds of refusal apart: 422 for languages that cannot be served, 413 for a
// text that is too long, and 400 for malformed fields.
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

    // This makes 20480 letters, and the request adds one more, so 20481 must already be refused.
    const std::string limit_text(20 * 1024, 'a');
    EXPECT_EQ(
        c.post("/api/translate", {{"text", limit_text + "a"}, {"targetLang", "eng"}, {"sourceLang", "spa"}}).status,
        413);

    EXPECT_EQ(c.post("/api/translate", {{"text", 5}, {"targetLang", "fra"}}).status, 400);
    // Codes become part of a mode name that is handed to a program, so a quote, or in the next
    // line something that reads like a command option, has to be turned away as a bad field.
    EXPECT_EQ(c.post("/api/translate", {{"text", "x"}, {"targetLang", "f'; --"}}).status, 400);
    EXPECT_EQ(c.post("/api/translate", {{"text", "x"}, {"targetLang", "eng"}, {"sourceLang", "-u x"}}).status, 400);
}

// The targets are put in a map by code, so single ones can be looked up and their number compared
// with the full listing at the end.
TEST_F(TranslateTest, SaysWhichTargetsASourceReaches) {
    auto c = client();
    auto spanish = c.get("/api/translate/targets?source=SPA");
    ASSERT_EQ(spanish.status, 200);
    auto body = spanish.json();
    EXPECT_EQ(body["source"], "spa");
    std::map<std::string, Json> targets;
    for (const auto& t : body["targets"]) targets[t["code"].get<std::string>()] = t;
    // Stops the test when the code is missing, as operator[] would otherwise insert a null entry
    // and the next checks would fail with a misleading message.
    ASSERT_TRUE(targets.count("ita"));
    EXPECT_EQ(targets["ita"]["name"], "Italian");
    EXPECT_TRUE(targets["ita"]["via"].empty());
    ASSERT_TRUE(targets.count("srd"));
    // One language in via means two legs; a direct pair such as Spanish to Italian has an empty
    // list.
    EXPECT_EQ(targets["srd"]["via"].size(), 1u);
    EXPECT_FALSE(targets.count("deu"));
    EXPECT_FALSE(targets.count("spa"));

    EXPECT_TRUE(c.get("/api/translate/targets?source=jpn").json()["targets"].empty());
    EXPECT_TRUE(c.get("/api/translate/targets?source=").json()["targets"].empty());
    // Once unescaped this reads x';-- and is no language code, so it gets 400, while the
    // well-formed jpn above gets an empty list.
    EXPECT_EQ(c.get("/api/translate/targets?source=x%27%3B--").status, 400);

    // Stays false when Spanish is absent from the full listing, so that case fails as well.
    bool listed = false;
    auto all = c.get("/api/translate/targets").json();
    for (const auto& source : all["sources"])
        if (source["code"] == "spa") listed = source["targets"].size() == targets.size();
    EXPECT_TRUE(listed);
}

// Asks the installed pairs directly, without a server. Languages are given as three-letter codes,
// but a route holds mode names as they are on disk, which may use two letters: French to Spanish
// is fr-es here.
TEST(TranslatorRoutes, InstalledPairsGiveDirectAndPivotRoutes) {
    auto pairs = installed_pairs(TranslatorOptions{}.modes_dir);
    ASSERT_EQ(find_route(pairs, "spa", "eng"), (std::vector<std::string>{"spa-eng"}));
    EXPECT_EQ(find_route(pairs, "fra", "eng"), (std::vector<std::string>{"fr-es", "spa-eng"}));
    EXPECT_EQ(find_route(pairs, "eng", "por"), (std::vector<std::string>{"eng-spa", "es-pt"}));
    EXPECT_EQ(find_route(pairs, "spa", "jpn"), std::nullopt);
    EXPECT_EQ(find_route(pairs, "deu", "eng"), std::nullopt);
}

// A modes folder of stand-in pipelines: which files count as pairs, and the routes over them.
class ModesFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep tests that run at the same time out of
        // each other's folders.
        dir_ =
            std::filesystem::temp_directory_path() / ("orvel-modes-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        for (const char* mode :
             {"spa-eng", "eng-spa", "spa-ita", "ita-cat", "cat-srd", "srd-arg", "fra-cat", "cat-ita", "fr-es",
              "fra-spa", "eng-hbs_HR", "hbs-eng", "eng-hbs", "spa-cat_valencia", "en-eo-bytecode", "xx-yy"})
            write(mode, "cat");
        // Neither of these two can run: the first needs a data file that does not exist, the
        // second a program that cannot be found. Well-formed names must not be enough to make them
        // pairs.
        write("ca-eo", "lt-proc '/nonexistent/ca-eo.automorf.bin' | cat");
        write("fr-eo", "orvel-no-such-stage '/usr' | cat");
        std::ofstream(dir_ / "README") << "not a mode";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void write(const std::string& mode, const std::string& pipeline) {
        // The pipeline follows an empty line and is indented, so a reader has to skip blanks to
        // find the first stage. The temporary stream closes at the end of the statement, so the
        // file is complete before it is read.
        std::ofstream(dir_ / (mode + ".mode")) << "\n  " << pipeline << "\n";
    }
    std::filesystem::path dir_;
};

TEST_F(ModesFolder, RunnablePlainPairsAndTheSerboCroatianStandards) {
    // Each pair of languages maps to the mode that serves it. Both fr-es and fra-spa mean French
    // to Spanish, and the three-letter name wins. hbs-eng serves Bosnian, Croatian and Serbian
    // sources, but in the other direction only eng-hbs_HR counts, for Croatian. Plain eng-hbs,
    // spa-cat_valencia and en-eo-bytecode give no pair.
    PairModes expected = {
        {{"spa", "eng"}, "spa-eng"},    {{"eng", "spa"}, "eng-spa"}, {{"spa", "ita"}, "spa-ita"},
        {{"ita", "cat"}, "ita-cat"},    {{"cat", "srd"}, "cat-srd"}, {{"srd", "arg"}, "srd-arg"},
        {{"fra", "cat"}, "fra-cat"},    {{"cat", "ita"}, "cat-ita"}, {{"fra", "spa"}, "fra-spa"},
        {{"eng", "hrv"}, "eng-hbs_HR"}, {{"bos", "eng"}, "hbs-eng"}, {{"hrv", "eng"}, "hbs-eng"},
        {{"srp", "eng"}, "hbs-eng"},
    };
    EXPECT_EQ(installed_pairs(dir_.string()), expected);
}

TEST_F(ModesFolder, RoutesTakeTheFewestLegsThroughThePivotsFirst) {
    auto pairs = installed_pairs(dir_.string());
    using Route = std::optional<std::vector<std::string>>;
    struct Case {
        std::string source, target;
        Route route;
    };
    // French to Italian has two routes of two legs, over Spanish or over Catalan, so the order of
    // the pivots decides. Spanish to Sardinian takes three legs, because spa-cat_valencia does not
    // count as a way into Catalan. Going on to arg would need srd-arg as a fourth, which is one
    // too many.
    const std::vector<Case> cases = {
        {"spa", "ita", std::vector<std::string>{"spa-ita"}},
        {"fra", "ita", std::vector<std::string>{"fra-spa", "spa-ita"}},  // Spanish before Catalan
        {"spa", "srd", std::vector<std::string>{"spa-ita", "ita-cat", "cat-srd"}},
        {"ita", "arg", std::vector<std::string>{"ita-cat", "cat-srd", "srd-arg"}},
        {"spa", "arg", std::nullopt},  // four legs
        {"hrv", "ita", std::vector<std::string>{"hbs-eng", "eng-spa", "spa-ita"}},
        {"eng", "bos", std::nullopt},  // only the Croatian standard comes out
        {"cat", "epo", std::nullopt},  // its data was never built
        {"spa", "spa", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_route(pairs, c.source, c.target), c.route) << c.source << "->" << c.target;

    // The reachable targets must agree with the routes above: srd comes through ita and cat, while
    // arg is absent because it lies four legs away. The map makes the comparison independent of
    // the order in which targets are returned.
    std::map<std::string, std::vector<std::string>> reached;
    for (const auto& t : reachable_targets(pairs, "spa")) reached[t.code] = t.via;
    EXPECT_EQ(reached, (std::map<std::string, std::vector<std::string>>{
                           {"eng", {}}, {"ita", {}}, {"hrv", {"eng"}}, {"cat", {"ita"}}, {"srd", {"ita", "cat"}}}));
}

// A stand-in translator: Italian prefixes its lines, Catalan stops after the first line (as a
// crashing stage does), Spanish into English takes too long.
TEST_F(ModesFolder, AModeThatBreaksDownIsLeftOutAfterwardsButASlowOneIsNot) {
    auto program = dir_ / "translator.sh";
    // The script expects the mode name as its second argument. The sed pattern /./ matches only
    // lines with at least one character, so empty lines get no prefix.
    std::ofstream(program) << "#!/bin/sh\ncase \"$2\" in\n  spa-ita) sed '/./s/^/it:/' ;;\n  ita-cat) head -n 1 ;;\n"
                              "  spa-eng) sleep 5 ;;\n  *) cat ;;\nesac\n";
    // A newly written file is not executable, and the script is started as a program.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // The limit lies well below the 5 seconds that spa-eng sleeps and leaves the quick modes time
    // to start.
    TranslationPairs pairs({program.string(), dir_.string(), std::chrono::milliseconds(1500)});

    auto italian = pairs.translate(*pairs.route("spa", "ita"), "uno\n\ndos");
    ASSERT_TRUE(italian.ok()) << italian.error().message;
    EXPECT_EQ(italian.value(), "it:uno\n\nit:dos");

    auto route = pairs.route("spa", "cat");
    ASSERT_EQ(route, (std::vector<std::string>{"spa-ita", "ita-cat"}));
    auto broken = pairs.translate(*route, "uno\ndos");
    ASSERT_FALSE(broken.ok());
    EXPECT_NE(broken.error().message.find("ita-cat: the translator stopped at line 2 of 2"), std::string::npos)
        << broken.error().message;
    // The failure is remembered in this object. The only way from Spanish to Catalan used ita-cat,
    // and Sardinian lay behind it, so both are out of reach now.
    EXPECT_EQ(pairs.route("spa", "cat"), std::nullopt);
    for (const auto& t : pairs.targets("spa")) EXPECT_NE(t.code, "srd");

    auto slow = pairs.translate(*pairs.route("spa", "eng"), "uno");
    ASSERT_FALSE(slow.ok());
    EXPECT_NE(slow.error().message.find("no answer within"), std::string::npos) << slow.error().message;
    // Running out of time may be down to a busy machine, so it does not count against the mode and
    // the route stays.
    EXPECT_TRUE(pairs.route("spa", "eng"));
}

TEST(FilterProcess, AnswersOutputAndEndsProgramsThatFailOrOverrun) {
    auto echoed = run_filter({"cat"}, "one\ntwo\n", std::chrono::milliseconds(5000));
    ASSERT_TRUE(echoed) << echoed.error().message;
    EXPECT_EQ(echoed.value(), "one\ntwo\n");

    // Input larger than a pipe's buffer, with output flowing back at the same time.
    std::string big(300 * 1024, 'x');
    // cat answers while it is still being fed 307200 bytes. A runner that wrote everything before
    // reading would get stuck, with both pipes full and each side waiting for the other.
    auto large = run_filter({"cat"}, big, std::chrono::milliseconds(10000));
    ASSERT_TRUE(large);
    EXPECT_EQ(large.value().size(), big.size());

    // What the program wrote to its error output must reach the message. The last argument only
    // fills $0 of the shell command.
    auto failing = run_filter({"sh", "-c", "echo broken >&2; exit 3", "ignored"}, "", std::chrono::milliseconds(5000));
    ASSERT_FALSE(failing);
    EXPECT_NE(failing.error().message.find("broken"), std::string::npos);

    // A program (and its child) that never answers is ended at the limit.
    auto start = std::chrono::steady_clock::now();
    // The background sleep holds the output pipe open too. Ending only the shell would leave a
    // reader waiting for up to 30 seconds, which the 10-second bound below would catch.
    auto stuck = run_filter({"sh", "-c", "sleep 30 & sleep 30"}, "", std::chrono::milliseconds(300));
    ASSERT_FALSE(stuck);
    EXPECT_NE(stuck.error().message.find("no answer within 300 ms"), std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

    // A program that stops reading early: the write fails quietly instead of ending this process.
    auto closed = run_filter({"sh", "-c", "exec 0<&-; echo done"}, big, std::chrono::milliseconds(5000));
    ASSERT_TRUE(closed) << closed.error().message;
    EXPECT_EQ(closed.value(), "done\n");

    // A program that cannot be started must show as an error, not as an empty answer.
    EXPECT_FALSE(run_filter({"/nonexistent/program"}, "", std::chrono::milliseconds(1000)));
}

}  // namespace
}  // namespace orvel::catalogue::testing
