#include "catalogue/src/translation/translator.h"

#include "catalogue/src/translation/filter_process.h"

#include <array>
#include <filesystem>

namespace orvel::catalogue {
namespace {

struct Language {
    const char* code;
    const char* short_code;  // the two-letter name that older pair packages use
    const char* name;
};

// The languages whose Apertium pairs Orvel installs, and the pivots tried in this order.
constexpr std::array<Language, 6> kLanguages{{
    {"eng", "en", "English"},
    {"spa", "es", "Spanish"},
    {"fra", "fr", "French"},
    {"cat", "ca", "Catalan"},
    {"por", "pt", "Portuguese"},
    {"glg", "gl", "Galician"},
}};
constexpr std::array<const char*, 2> kPivots{"eng", "spa"};

std::optional<std::string> code_of(const std::string& apertium_name) {
    for (const auto& language : kLanguages)
        if (apertium_name == language.code || apertium_name == language.short_code) return std::string(language.code);
    return std::nullopt;
}

std::size_t count_lines(const std::string& text) {
    std::size_t lines = 1;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Exactly `wanted` lines: a trailing line break that the translator added or dropped is evened
// out, as is any other difference (missing lines become empty, so the caller keeps the original).
std::string with_line_count(const std::string& text, std::size_t wanted) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (lines.size() > wanted && lines.back().empty()) lines.pop_back();
    lines.resize(wanted);
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

PairModes installed_pairs(const std::string& modes_dir) {
    PairModes pairs;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(modes_dir, ec)) {
        auto name = entry.path().filename().string();
        const std::string suffix = ".mode";
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string mode = name.substr(0, name.size() - suffix.size());
        auto dash = mode.find('-');
        if (dash == std::string::npos || mode.find('-', dash + 1) != std::string::npos)
            continue;                                       // variants: "gl-pt-latin1"
        if (mode.find('_') != std::string::npos) continue;  // regional variants: "spa-eng_US"
        auto source = code_of(mode.substr(0, dash));
        auto target = code_of(mode.substr(dash + 1));
        if (!source || !target) continue;
        auto [it, added] = pairs.emplace(std::pair{*source, *target}, mode);
        // Both spellings installed: keep the three-letter pair, the newer package.
        if (!added && mode.size() > it->second.size()) it->second = mode;
    }
    return pairs;
}

std::optional<std::vector<std::string>> find_route(const PairModes& pairs, const std::string& source,
                                                   const std::string& target) {
    if (auto direct = pairs.find({source, target}); direct != pairs.end()) return std::vector{direct->second};
    for (const char* pivot : kPivots) {
        if (source == pivot || target == pivot) continue;
        auto first = pairs.find({source, pivot});
        auto second = pairs.find({pivot, target});
        if (first != pairs.end() && second != pairs.end()) return std::vector{first->second, second->second};
    }
    return std::nullopt;
}

std::string language_name(const std::string& code) {
    for (const auto& language : kLanguages)
        if (code == language.code) return language.name;
    return code;
}

Result<std::string> translate_text(const TranslatorOptions& options, const std::vector<std::string>& route,
                                   const std::string& text) {
    const auto lines = count_lines(text);
    const auto started = std::chrono::steady_clock::now();
    std::string current = text;
    for (const auto& mode : route) {
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        // -u: unknown words as they are, without Apertium's marks.
        auto out = run_filter({options.program, "-u", mode}, current, options.time_limit - spent);
        if (!out) return wrap_error("failed to translate with " + mode, out.error());
        current = with_line_count(out.value(), lines);
    }
    return current;
}

}  // namespace orvel::catalogue
