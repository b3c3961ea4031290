// Runs a program with an argument list (no shell) and waits for it.
#pragma once

#include "common/result.h"

#include <string>
#include <vector>

namespace orvel::catalogue {

// Standard output is discarded and standard error goes to `log_path`, whose end is quoted in the error
// when the program fails.
Result<void> run_program(const std::vector<std::string>& argv, const std::string& log_path);

}  // namespace orvel::catalogue
