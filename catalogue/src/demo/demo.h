// `orvel-catalogue demo`: builds the demo library into a data folder once, showing progress.
#pragma once

#include "common/result.h"

#include <string>

namespace orvel::catalogue {

// Returns at once when the folder already holds a library.
Result<void> build_demo(const std::string& data_dir, bool small, const std::string& image_base);

}  // namespace orvel::catalogue
