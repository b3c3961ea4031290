// Offline machine translation of lyrics with Apertium: the installed language pairs, a route from
// one language to another (directly, or through English or Spanish), and line-for-line output.
#pragma once

#include "common/result.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvel::catalogue {

struct TranslatorOptions {
    std::string program = "apertium";
    std::string modes_dir = "/usr/share/apertium/modes";
    std::chrono::milliseconds time_limit{30000};  // for the whole route, both legs together
};

// (source, target) as ISO 639-3 codes -> the Apertium mode that translates between them.
using PairModes = std::map<std::pair<std::string, std::string>, std::string>;

// The plain pairs of the modes folder (regional and spelling variants left out).
PairModes installed_pairs(const std::string& modes_dir);

// The modes to run in turn: one for a direct pair, two through English or Spanish; none when
// there is no way.
std::optional<std::vector<std::string>> find_route(const PairModes& pairs, const std::string& source,
                                                   const std::string& target);

// The English name of a language code, for messages ("Spanish"); the code itself when unknown.
std::string language_name(const std::string& code);

// `text` through the route's modes in turn, with exactly as many lines out as came in.
Result<std::string> translate_text(const TranslatorOptions& options, const std::vector<std::string>& route,
                                   const std::string& text);

}  // namespace orvel::catalogue
