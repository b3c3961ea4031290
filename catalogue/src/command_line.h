// Command-line parsing of orvel-catalogue: a command word followed by --name value options.
#pragma once

#include "common/result.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvel::catalogue {

struct CommandLine {
    std::string command;
    std::map<std::string, std::string> options;  // "--data DIR" -> {"data", "DIR"}
    std::set<std::string> flags;                 // "--small" -> {"small"}
    std::vector<std::string> arguments;          // everything else, in order

    std::optional<std::string> option(const std::string& name) const;
};

// `value_options` take a value; `flag_options` do not. Anything else starting with "--" is an error.
Result<CommandLine> parse_command_line(int argc, char** argv, const std::set<std::string>& value_options,
                                       const std::set<std::string>& flag_options);

struct ListenAddress {
    std::string host;
    std::uint16_t port;
};
// "HOST:PORT", port 0 meaning any free port.
Result<ListenAddress> parse_listen_address(const std::string& text);

}  // namespace orvel::catalogue
