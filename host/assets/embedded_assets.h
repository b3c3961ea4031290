// The asset tree compiled into the executable by the orvel-embed build step.
#pragma once

#include <cstdint>
#include <span>

namespace orvel::assets {

struct EmbeddedFile {
    const char* path;  // relative, '/'-separated
    std::uint64_t offset;
    std::uint64_t size;
    const char* etag;       // quoted content hash
    std::int64_t modified;  // Unix seconds
};

std::span<const EmbeddedFile> embedded_files();
const char* embedded_blob();

}  // namespace orvel::assets
