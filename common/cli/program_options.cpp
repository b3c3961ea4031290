/*
 * Settles a command line for a program without arguments of its own, working only on the streams
 * and words it is given. A returned status means the caller should stop with it; nothing here ends
 * the process itself.
 */
#include "common/cli/program_options.h"

namespace orvel::cli {

std::string version_line(std::string_view program) { return std::string(program) + " " + ORVEL_VERSION; }

bool is_help_word(std::string_view word) { return word == "--help" || word == "-h"; }

int refuse(const ProgramText& program, std::string_view message, std::ostream& err) {
    err << program.name << ": " << message << "\nTry '" << program.name << " --help' for more information.\n";
    return kUsageError;
}

std::optional<int> answer_bare_command_line(int argc, const char* const* argv, const ProgramText& program,
                                            std::ostream& out, std::ostream& err) {
    if (argc < 2) return std::nullopt;
    // The first word decides: "orvel --help --bogus" is a request for help, "orvel --bogus --help" is not.
    std::string_view word = argv[1];
    if (is_help_word(word) && argc == 2) {
        out << program.usage;
        return 0;
    }
    if (word == "--version" && argc == 2) {
        out << version_line(program.name) << "\n";
        return 0;
    }
    // The lone forms have returned above, so more words follow here: "orvel --version x" has argc
    // 3 and is refused.
    if (is_help_word(word) || word == "--version")
        return refuse(program, "too many arguments after " + std::string(word), err);
    // A lone "-" is no option; like an empty word, it falls to the last message.
    if (word.starts_with("-") && word != "-") return refuse(program, "unknown option " + std::string(word), err);
    return refuse(program, "unexpected argument " + std::string(word) + " (it opens no files)", err);
}

}  // namespace orvel::cli
