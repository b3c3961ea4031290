// Runs a program with an argument list (no shell) and waits for it.
#pragma once

#include "common/result.h"

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

namespace orvel::catalogue {

struct RunLimits {
    // When set and it becomes true, the program is killed and the run fails.
    const std::atomic<bool>* stop = nullptr;
    // The program is killed when it runs longer; zero for no limit.
    std::chrono::milliseconds time_limit{0};
    // The program's working folder; empty for this process's own.
    std::string folder;
};

// Standard output is discarded and standard error goes to `log_path`, whose end is quoted in the error
// when the program fails.
Result<void> run_program(const std::vector<std::string>& argv, const std::string& log_path,
                         const RunLimits& limits = {});
// The same, answering what the program wrote to standard output (kept in `log_path`.out meanwhile).
Result<std::string> program_output(const std::vector<std::string>& argv, const std::string& log_path,
                                   const RunLimits& limits = {});

}  // namespace orvel::catalogue
