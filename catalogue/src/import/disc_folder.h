// Folders that hold one disc of a release ("CD1", "CD 2", "Disc 2", "disk3", "Disc 2 - Live"): their
// disc number and subtitle stand in for missing tags, and the release's cover sits in the folder above.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel::catalogue {

struct DiscFolder {
    int number = 0;
    std::string subtitle;  // what follows the number ("Live" in "Disc 2 - Live"); empty when nothing does
};

// Nothing when the name is not that of a disc folder.
std::optional<DiscFolder> disc_folder_of(std::string_view name);

}  // namespace orvel::catalogue
