/*
 * Splits argv into a command, options, flags and plain arguments using name sets from the caller,
 * and splits HOST:PORT text, returning malformed input as an error.
 */
#include "catalogue/src/command_line.h"

#include <charconv>

namespace orvel::catalogue {

std::optional<std::string> CommandLine::option(const std::string& name) const {
    auto it = options.find(name);
    if (it == options.end()) return std::nullopt;
    return it->second;
}

Result<CommandLine> parse_command_line(int argc, char** argv, const std::set<std::string>& value_options,
                                       const std::set<std::string>& flag_options) {
    CommandLine line;
    if (argc < 2) return make_error("no command given");
    line.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        // "-j N" and "-jN" are "--jobs N".
        if (word.starts_with("-j") && !word.starts_with("--") && value_options.count("jobs")) {
            // "-j8" stores "8" at once; a bare "-j" is renamed and takes the next word as its
            // value further down.
            if (word.size() > 2) {
                line.options["jobs"] = word.substr(2);
                continue;
            }
            word = "--jobs";
        }
        if (!word.starts_with("--")) {
            line.arguments.push_back(word);
            continue;
        }
        auto name = word.substr(2);
        if (flag_options.count(name)) {
            line.flags.insert(name);
        } else if (value_options.count(name)) {
            if (i + 1 >= argc) return make_error("option " + word + " needs a value");
            // Takes the next word whatever it looks like, so "--data --small" stores "--small". A
            // repeated option keeps its last value.
            line.options[name] = argv[++i];
        } else {
            return make_error("unknown option " + word);
        }
    }
    return line;
}

Result<ListenAddress> parse_listen_address(const std::string& text) {
    // The last colon separates the port, so a host may contain colons: "a:b:80" gives "a:b" and
    // 80.
    auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return make_error("listen address must be HOST:PORT, not " + text);
    // Wider than the 16-bit result, so 70000 is read whole and refused by the range check instead
    // of wrapping to 4464.
    unsigned port = 0;
    auto digits = text.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // The end check refuses trailing text such as "80x", of which from_chars alone would accept
    // the 80.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || port > 65535)
        return make_error("listen address has no valid port: " + text);
    return ListenAddress{text.substr(0, colon), static_cast<std::uint16_t>(port)};
}

}  // namespace orvel::catalogue
