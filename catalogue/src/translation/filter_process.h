// Runs a program as a text filter: the input on its standard input, its standard output answered,
// within a time limit. No shell: the arguments go to the program as a list.
#pragma once

#include "common/result.h"

#include <chrono>
#include <string>
#include <vector>

namespace orvel::catalogue {

// Runs `argv` in a process group of its own, writes `input` to it and reads its output until it
// ends. Past `limit` the whole group is killed and the call fails. Fails too on a non-zero exit;
// the error quotes the end of the program's standard error.
Result<std::string> run_filter(const std::vector<std::string>& argv, const std::string& input,
                               std::chrono::milliseconds limit);

}  // namespace orvel::catalogue
