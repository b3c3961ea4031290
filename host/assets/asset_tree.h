// A read-only file tree held in memory (the embedded assets, or a small tree built by a test).
// Directories exist implicitly as the prefixes of file paths.
#pragma once

#include "common/result.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvel::assets {

struct AssetFile {
    std::string_view bytes;
    std::string etag;
    std::int64_t modified = 0;
};

class AssetTree {
public:
    struct Entry {
        std::string path;  // relative, '/'-separated, no leading '/'
        AssetFile file;
    };
    explicit AssetTree(std::vector<Entry> entries);

    // The tree compiled into this executable.
    static AssetTree embedded();

    enum class Kind { Missing, File, Directory };
    struct Lookup {
        Kind kind = Kind::Missing;
        const AssetFile* file = nullptr;
    };
    // `name` is a cleaned relative name; "." is the tree's own top.
    Lookup lookup(std::string_view name) const;

    // The first directory (shallowest, then in name order) that holds an index.html, as a new tree
    // rooted there.
    Result<AssetTree> rooted_at_index() const;

    std::size_t size() const { return files_.size(); }

private:
    std::map<std::string, AssetFile, std::less<>> files_;
};

// Resolves "." and ".." segments and duplicate slashes; an empty result is ".". Never climbs above
// the top: "../x" is "x".
std::string clean_path(std::string_view path);

}  // namespace orvel::assets
