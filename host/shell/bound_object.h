// Host objects published to the page. The shell decodes each call's JSON arguments against the
// method's parameter list before anything of the host runs; a call that does not fit is refused.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace orvel::shell {

enum class ParamType { Text, WholeNumber };

using Argument = std::variant<std::string, std::int64_t>;

struct BoundMethod {
    std::string name;
    std::vector<ParamType> params;
    // Runs on the calling request's own thread; calls may overlap.
    std::function<Result<void>(const std::vector<Argument>& args)> call;
};

struct BoundObject {
    std::string name;  // the global the page sees, e.g. "App"
    std::vector<BoundMethod> methods;
};

}  // namespace orvel::shell
