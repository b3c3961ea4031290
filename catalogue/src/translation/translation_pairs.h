// The catalogue's translation pairs for the life of the server: read from the modes folder once,
// less every mode that has broken down while in use, so that a pair whose pipeline crashes is
// offered only until it is first found out.
#pragma once

#include "catalogue/src/translation/translator.h"

#include <mutex>
#include <set>

namespace orvel::catalogue {

class TranslationPairs {
public:
    explicit TranslationPairs(TranslatorOptions options = {});

    std::optional<std::vector<std::string>> route(const std::string& source, const std::string& target);
    std::vector<ReachableTarget> targets(const std::string& source);
    std::vector<std::string> sources();

    // The text through the route; a mode that broke down on the way is left out from then on.
    Result<std::string> translate(const std::vector<std::string>& route, const std::string& text);

private:
    PairModes usable();  // under the lock

    TranslatorOptions options_;
    std::mutex mutex_;
    std::optional<PairModes> pairs_;
    std::set<std::string> broken_;
};

}  // namespace orvel::catalogue
