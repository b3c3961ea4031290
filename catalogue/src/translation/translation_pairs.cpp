/*
 * Answers questions about routes from a cached list of installed pairs and runs translations. Each
 * query takes the lock and works on a fresh copy of the list without the broken modes. A
 * translation that reports a breakdown adds its mode to that set, which changes the routes found
 * by later queries.
 */
#include "catalogue/src/translation/translation_pairs.h"

#include <utility>

namespace orvel::catalogue {

TranslationPairs::TranslationPairs(TranslatorOptions options) : options_(std::move(options)) {}

PairModes TranslationPairs::usable() {
    // Filled on first use. An empty result counts as filled too, so the folder is not read again.
    if (!pairs_) pairs_ = installed_pairs(options_.modes_dir);
    PairModes pairs;
    for (const auto& [languages, mode] : *pairs_)
        if (!broken_.count(mode)) pairs.emplace(languages, mode);
    return pairs;
}

std::optional<std::vector<std::string>> TranslationPairs::route(const std::string& source, const std::string& target) {
    std::lock_guard lock(mutex_);
    return find_route(usable(), source, target);
}

std::vector<ReachableTarget> TranslationPairs::targets(const std::string& source) {
    std::lock_guard lock(mutex_);
    return reachable_targets(usable(), source);
}

std::vector<std::string> TranslationPairs::sources() {
    std::lock_guard lock(mutex_);
    return source_languages(usable());
}

Result<std::string> TranslationPairs::translate(const std::vector<std::string>& route, const std::string& text) {
    auto outcome = translate_route(options_, route, text);  // unlocked: it runs for seconds
    auto* failure = std::get_if<LegFailure>(&outcome);
    if (!failure) return std::get<std::string>(std::move(outcome));
    // Running out of time does not count against a mode. Dropping one removes every pair it
    // serves, such as all three sources of an "hbs" mode.
    if (failure->broke_down) {
        std::lock_guard lock(mutex_);
        broken_.insert(failure->mode);
    }
    return failure->error;
}

}  // namespace orvel::catalogue
