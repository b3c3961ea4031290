// The tree compiled into this executable, as an AssetTree. Lives apart from AssetTree so that tests
// can link the host without any embedded bytes.
#include "host/assets/asset_tree.h"
#include "host/assets/embedded_assets.h"

namespace orvel::assets {

AssetTree AssetTree::embedded() {
    std::vector<Entry> entries;
    const char* blob = embedded_blob();
    for (const auto& f : embedded_files())
        entries.push_back({f.path, {std::string_view(blob + f.offset, f.size), f.etag, f.modified}});
    return AssetTree(std::move(entries));
}

}  // namespace orvel::assets
