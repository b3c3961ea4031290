// Offline machine translation of lyrics with Apertium: the installed language pairs that can run,
// routes from one language to another (directly, or through up to two languages between), and
// line-for-line output.
#pragma once

#include "common/result.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace orvel::catalogue {

struct TranslatorOptions {
    std::string program = "apertium";
    std::string modes_dir = "/usr/share/apertium/modes";
    std::chrono::milliseconds time_limit{30000};  // for the whole route, every leg together
};

// A route never takes more legs than this: each one costs a start of the translator and some sense.
inline constexpr std::size_t kMaxRouteLegs = 3;

// (source, target) as ISO 639-3 codes -> the Apertium mode that translates between them.
using PairModes = std::map<std::pair<std::string, std::string>, std::string>;

// The plain pairs of the modes folder whose programs and data files are all there (spelling and
// regional variants left out, except the standards of Serbo-Croatian, which are languages of their own).
PairModes installed_pairs(const std::string& modes_dir);

// Whether the pipeline a mode file describes can start: every program it names is on the PATH and
// every data file it names exists. Some packages ship modes whose data was never built.
bool mode_is_runnable(const std::string& mode_file);

// The modes to run in turn, fewest legs first (English and Spanish tried first between); none when
// there is no way within kMaxRouteLegs.
std::optional<std::vector<std::string>> find_route(const PairModes& pairs, const std::string& source,
                                                   const std::string& target);

struct ReachableTarget {
    std::string code;
    std::vector<std::string> via;  // the languages between, in order; empty for a direct pair
};

// Every language a text in `source` can be translated into, with the languages the route passes.
std::vector<ReachableTarget> reachable_targets(const PairModes& pairs, const std::string& source);

// Every language some pair translates from.
std::vector<std::string> source_languages(const PairModes& pairs);

// The English name of a language code, for messages ("Spanish"); the code itself when unknown.
std::string language_name(const std::string& code);

struct LegFailure {
    std::string mode;
    bool broke_down = false;  // the translator itself failed (as opposed to running out of time)
    Error error;
};

// `text` through the route's modes in turn, with exactly as many lines out as came in. A leg that
// exits with an error, or gives back empty lines for lines with words (a stage that crashed part way),
// fails the whole translation and names its mode.
std::variant<std::string, LegFailure> translate_route(const TranslatorOptions& options,
                                                      const std::vector<std::string>& route, const std::string& text);

// translate_route with the failure as an error text.
Result<std::string> translate_text(const TranslatorOptions& options, const std::vector<std::string>& route,
                                   const std::string& text);

}  // namespace orvel::catalogue
