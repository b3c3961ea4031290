/*
 * Turns a folder of Apertium mode files into a map of language pairs, searches that map for routes
 * and runs text along them. Mode names are split into two languages and kept if their pipeline can
 * start. Both route queries share one breadth-first search, which leaves a back-link at each
 * language reached, and read their answer by walking those links from the target. Translation then
 * feeds each leg's output to the next through run_filter, under one time budget, and holds the
 * line count fixed so that lines can be compared by index.
 */
#include "catalogue/src/translation/translator.h"

#include "catalogue/src/translation/filter_process.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>

#include <unistd.h>

namespace orvel::catalogue {
namespace {

// Unfilled places in apertium_names are null, as after "ast", so a search has to test each name
// before comparing it.
struct Language {
    const char* code;
    std::array<const char*, 3> apertium_names;  // as the pair packages spell them (older ones: two letters)
    const char* name;
};

// The languages of the Apertium pairs Orvel installs, under the codes the page's language table uses.
constexpr std::array<Language, 38> kLanguages{{
    {"eng", {"en", "eng"}, "English"},
    {"spa", {"es", "spa"}, "Spanish"},
    {"fra", {"fr", "fra"}, "French"},
    {"cat", {"ca", "cat"}, "Catalan"},
    {"por", {"pt", "por"}, "Portuguese"},
    {"glg", {"gl", "glg"}, "Galician"},
    {"ita", {"it", "ita"}, "Italian"},
    {"srd", {"sc", "srd"}, "Sardinian"},
    {"arg", {"an", "arg"}, "Aragonese"},
    {"ast", {"ast"}, "Asturian"},
    {"oci", {"oc", "oci"}, "Occitan"},
    {"ron", {"ro", "ron"}, "Romanian"},
    {"epo", {"eo", "epo"}, "Esperanto"},
    {"eus", {"eu", "eus"}, "Basque"},
    {"bre", {"br", "bre"}, "Breton"},
    {"frp", {"frp"}, "Arpitan"},
    {"bos", {"hbs_BS"}, "Bosnian"},
    {"hrv", {"hbs_HR"}, "Croatian"},
    {"srp", {"hbs_SR"}, "Serbian"},
    {"mkd", {"mk", "mkd"}, "Macedonian"},
    {"bul", {"bg", "bul"}, "Bulgarian"},
    {"slv", {"sl", "slv"}, "Slovenian"},
    {"isl", {"is", "isl"}, "Icelandic"},
    {"swe", {"sv", "swe"}, "Swedish"},
    {"dan", {"da", "dan"}, "Danish"},
    {"nob", {"nb", "nob"}, "Norwegian Bokmål"},
    {"nno", {"nn", "nno"}, "Norwegian Nynorsk"},
    {"rus", {"ru", "rus"}, "Russian"},
    {"ukr", {"uk", "ukr"}, "Ukrainian"},
    {"bel", {"be", "bel"}, "Belarusian"},
    {"ind", {"id", "ind"}, "Indonesian"},
    {"msa", {"ms", "zlm", "msa"}, "Malay"},
    {"afr", {"af", "afr"}, "Afrikaans"},
    {"nld", {"nl", "nld"}, "Dutch"},
    {"pol", {"pl", "pol"}, "Polish"},
    {"szl", {"szl"}, "Silesian"},
    {"hin", {"hi", "hin"}, "Hindi"},
    {"urd", {"ur", "urd"}, "Urdu"},
}};

// Tried first as the languages between, in this order: the best-furnished pairs run through them.
constexpr std::array<const char*, 2> kPivots{"eng", "spa"};

// The codes one side of a mode name stands for. Serbo-Croatian analysers read every standard, so
// "hbs" as a source is each of them; as a target only a named standard ("hbs_HR") says what comes out.
std::vector<std::string> codes_of(const std::string& apertium_name, bool as_source) {
    if (apertium_name == "hbs")
        return as_source ? std::vector<std::string>{"bos", "hrv", "srp"} : std::vector<std::string>{};
    for (const auto& language : kLanguages)
        for (const char* name : language.apertium_names)
            if (name && apertium_name == name) return {language.code};
    // An unknown name gives an empty list, which makes installed_pairs pass over the mode.
    return {};
}

// Counts as split_lines does: "a\nb" is 2, "a\n" is 2 and an empty text is 1. The two must agree,
// as translate_route indexes the split lines up to this count.
std::size_t count_lines(const std::string& text) {
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

// A trailing break yields a last empty line, so joined() restores the text exactly.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// Blank means spaces, tabs and carriage returns, so the "\r" left by Windows line ends does not
// pass for a word.
bool has_words(std::string_view line) {
    return std::any_of(line.begin(), line.end(), [](char c) { return c != ' ' && c != '\t' && c != '\r'; });
}

// Exactly `wanted` lines: a trailing line break that the translator added or dropped is evened out.
std::vector<std::string> with_line_count(const std::string& text, std::size_t wanted) {
    auto lines = split_lines(text);
    // For 2 wanted lines, "a\nb\n" splits into 3 with an empty last one, which goes. The resize
    // then pads a short result with empty lines or cuts a long one.
    if (lines.size() > wanted && lines.back().empty()) lines.pop_back();
    lines.resize(wanted);
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

bool on_path(const std::string& program) {
    // A name with a slash is checked as a path and not searched for, as a shell would do. With
    // PATH unset, the two usual folders stand in.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// The neighbours of every language, the pivots first, so that a search meets them before the others.
std::map<std::string, std::vector<std::pair<std::string, std::string>>> neighbours_of(const PairModes& pairs) {
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> next;
    for (const auto& [languages, mode] : pairs) next[languages.first].emplace_back(languages.second, mode);
    // Ranks "eng" 0, "spa" 1 and the others 2. The sort is stable, so languages of equal rank keep
    // the map's alphabetical order and routes come out the same each time.
    auto rank = [](const std::string& code) {
        for (std::size_t i = 0; i < kPivots.size(); ++i)
            if (code == kPivots[i]) return i;
        return kPivots.size();
    };
    for (auto& [source, list] : next)
        std::stable_sort(list.begin(), list.end(),
                         [&](const auto& a, const auto& b) { return rank(a.first) < rank(b.first); });
    return next;
}

// A back-link of the search: following `from` out of a reached language leads to the source, with
// one mode for each leg.
struct Step {
    std::string from;  // the language before this one on the way; empty at the source
    std::string mode;
};

// Breadth first from `source`: the shortest way to every language within kMaxRouteLegs.
std::map<std::string, Step> ways_from(const PairModes& pairs, const std::string& source) {
    auto next = neighbours_of(pairs);
    // The source is entered first, so no route leads back through it. It stays in the result, and
    // callers have to skip it.
    std::map<std::string, Step> reached{{source, Step{}}};
    std::vector<std::string> frontier{source};
    // Each round adds one leg, so a language first met in round 2 is two legs away.
    for (std::size_t legs = 0; legs < kMaxRouteLegs && !frontier.empty(); ++legs) {
        std::vector<std::string> further;
        for (const auto& language : frontier) {
            auto out = next.find(language);
            if (out == next.end()) continue;
            // The first arrival wins, because emplace leaves an existing entry alone. That keeps
            // the shortest way and, among equals, the one through the language met first.
            for (const auto& [target, mode] : out->second)
                if (reached.emplace(target, Step{language, mode}).second) further.push_back(target);
        }
        frontier = std::move(further);
    }
    return reached;
}

}  // namespace

// Reads the file twice over: first for quoted paths, then for the first word of each stage. An
// unreadable file counts as not runnable.
bool mode_is_runnable(const std::string& mode_file) {
    std::ifstream in(mode_file);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string pipeline = buffer.str();
    // Data files are quoted absolute paths: 'usr/share/apertium/...'.
    for (std::size_t open = pipeline.find('\''); open != std::string::npos;) {
        auto close = pipeline.find('\'', open + 1);
        if (close == std::string::npos) break;
        auto quoted = pipeline.substr(open + 1, close - open - 1);
        // Quoted text that is not an absolute path is no data file and is passed over.
        if (!quoted.empty() && quoted[0] == '/' && !std::filesystem::exists(quoted)) return false;
        open = pipeline.find('\'', close + 1);
    }
    // Programs begin each stage of the pipe.
    std::stringstream stages(pipeline);
    bool any = false;
    for (std::string stage; std::getline(stages, stage, '|');) {
        std::stringstream words(stage);
        std::string program;
        if (!(words >> program)) continue;
        if (!on_path(program)) return false;
        any = true;
    }
    // A file without a single program is not runnable, even though nothing in it was found
    // missing.
    return any;
}

PairModes installed_pairs(const std::string& modes_dir) {
    PairModes pairs;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // With the error code passed in, a folder that cannot be opened gives no entries instead of an
    // exception, and so no pairs.
    for (const auto& entry : std::filesystem::directory_iterator(modes_dir, ec)) files.push_back(entry.path());
    // Folder order is unspecified; sorting settles which of two equally long mode names is kept
    // for a pair.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        auto name = file.filename().string();
        const std::string suffix = ".mode";
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        // "spa-cat.mode" has 12 characters, less 5 for the suffix leaves "spa-cat".
        std::string mode = name.substr(0, name.size() - suffix.size());
        auto dash = mode.find('-');
        if (dash == std::string::npos || mode.find('-', dash + 1) != std::string::npos)
            continue;  // variants of a pipeline: "gl-pt-latin1", "en-eo-bytecode"
        auto sources = codes_of(mode.substr(0, dash), true);
        auto targets = codes_of(mode.substr(dash + 1), false);
        // The file check comes last, so files are opened only for modes whose two languages are
        // known.
        if (sources.empty() || targets.empty() || !mode_is_runnable(file.string())) continue;
        for (const auto& source : sources)
            for (const auto& target : targets) {
                // "hbs-hbs_HR" would pair Croatian with itself; its Bosnian and Serbian sources
                // are kept.
                if (source == target) continue;
                // With "es-ca" entered first, "spa-cat" replaces it, 7 characters against 5. At
                // equal length the earlier one stays.
                auto [it, added] = pairs.emplace(std::pair{source, target}, mode);
                // Both spellings installed: keep the three-letter pair, the newer package.
                if (!added && mode.size() > it->second.size()) it->second = mode;
            }
    }
    return pairs;
}

std::optional<std::vector<std::string>> find_route(const PairModes& pairs, const std::string& source,
                                                   const std::string& target) {
    if (source == target) return std::nullopt;
    auto reached = ways_from(pairs, source);
    // This test must come before the walk back: indexing with a missing target would insert a
    // blank step, and the walk would not find its way to the source.
    if (!reached.count(target)) return std::nullopt;
    std::vector<std::string> modes;
    // With eng to spa and spa to cat, the walk from cat collects the spa-cat mode and then the
    // eng-spa mode; reversing puts them in running order.
    for (std::string at = target; at != source; at = reached[at].from) modes.push_back(reached[at].mode);
    std::reverse(modes.begin(), modes.end());
    return modes;
}

std::vector<ReachableTarget> reachable_targets(const PairModes& pairs, const std::string& source) {
    auto reached = ways_from(pairs, source);
    std::vector<ReachableTarget> targets;
    for (const auto& [code, step] : reached) {
        if (code == source) continue;
        ReachableTarget target{code, {}};
        // Starts at the language before the target, so the target is left out: for srd, ita, spa,
        // eng it collects spa and ita, reversed to ita, spa. A direct pair collects nothing.
        for (std::string at = step.from; at != source; at = reached[at].from) target.via.push_back(at);
        std::reverse(target.via.begin(), target.via.end());
        targets.push_back(std::move(target));
    }
    // Direct targets come first, and those with equally many languages between stay in code order.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const auto& a, const auto& b) { return a.via.size() < b.via.size(); });
    return targets;
}

std::vector<std::string> source_languages(const PairModes& pairs) {
    std::set<std::string> sources;
    for (const auto& [languages, mode] : pairs) sources.insert(languages.first);
    return {sources.begin(), sources.end()};
}

std::string language_name(const std::string& code) {
    for (const auto& language : kLanguages)
        if (code == language.code) return language.name;
    return code;
}

// An empty route gives the text back unchanged. The first leg that fails ends the run, and the
// partial result is dropped.
std::variant<std::string, LegFailure> translate_route(const TranslatorOptions& options,
                                                      const std::vector<std::string>& route, const std::string& text) {
    const auto wanted = count_lines(text);
    const auto input_lines = split_lines(text);
    const auto started = std::chrono::steady_clock::now();
    std::string current = text;
    for (const auto& mode : route) {
        // The legs share one limit: if the first takes 12000 of 30000 ms, the second gets 18000.
        // With nothing left the leg is not started, and its mode is not marked as broken down.
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        if (spent >= options.time_limit)
            return LegFailure{mode, false, make_error("failed to translate with " + mode + ": no time left")};
        // -u: unknown words as they are, without Apertium's marks.
        auto out = run_filter({options.program, "-u", mode}, current, options.time_limit - spent);
        if (!out) {
            // A time-out is told apart by the wording of run_filter's message, so the two must
            // change together. Other errors mark the mode as broken down, and TranslationPairs
            // then stops offering it.
            bool timed_out = out.error().message.find("no answer within") != std::string::npos;
            return LegFailure{mode, !timed_out, wrap_error("failed to translate with " + mode, out.error())};
        }
        // Evening out the count lets line i of this leg be held against line i of the original
        // text. Input lines that were blank from the start may stay blank.
        auto lines = with_line_count(out.value(), wanted);
        // A stage of the pipeline that crashes leaves the rest of the text out, and the pipeline still exits 0.
        for (std::size_t i = 0; i < wanted; ++i)
            if (has_words(input_lines[i]) && !has_words(lines[i]))
                return LegFailure{mode, true,
                                  make_error("failed to translate with " + mode + ": the translator stopped at line " +
                                             std::to_string(i + 1) + " of " + std::to_string(wanted))};
        current = joined(lines);
    }
    return current;
}

Result<std::string> translate_text(const TranslatorOptions& options, const std::vector<std::string>& route,
                                   const std::string& text) {
    auto outcome = translate_route(options, route, text);
    if (auto* failure = std::get_if<LegFailure>(&outcome)) return failure->error;
    return std::get<std::string>(std::move(outcome));
}

}  // namespace orvel::catalogue
