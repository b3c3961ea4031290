// The options every Orvel program answers the same way, before it opens anything: --help and -h print
// the usage on standard output, --version prints the name and version; both exit 0. A word the program
// does not take is refused on standard error with exit status 2, the usual status for a wrong command
// line.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace orvel::cli {

inline constexpr int kUsageError = 2;

struct ProgramText {
    std::string_view name;   // "orvel"
    std::string_view usage;  // the whole --help text, ending in a line break
};

// "orvel 1.0.0"
std::string version_line(std::string_view program);

// True for "--help" and "-h".
bool is_help_word(std::string_view word);

// For a program that takes no arguments of its own: the exit status when the command line has been
// answered here (help, version, a refused word), nothing when the program should go on and run.
std::optional<int> answer_bare_command_line(int argc, const char* const* argv, const ProgramText& program,
                                            std::ostream& out, std::ostream& err);

// Writes "NAME: MESSAGE" and a pointer to --help to `err`; returns kUsageError.
int refuse(const ProgramText& program, std::string_view message, std::ostream& err);

}  // namespace orvel::cli
