/*
 * Keeps files in a map sorted by path and answers lookups from it, working out directories from
 * the keys alone. Names passed to lookup must already have the form clean_path produces, since
 * keys are compared byte for byte. Re-rooting builds a second tree by cutting a common prefix off
 * the paths.
 */
#include "host/assets/asset_tree.h"

#include <algorithm>

namespace orvel::assets {

AssetTree::AssetTree(std::vector<Entry> entries) {
    // emplace keeps the first entry when two share a path.
    for (auto& e : entries) files_.emplace(std::move(e.path), std::move(e.file));
}

AssetTree::Lookup AssetTree::lookup(std::string_view name) const {
    if (name == ".") return {files_.empty() ? Kind::Missing : Kind::Directory, nullptr};
    if (auto it = files_.find(name); it != files_.end()) return {Kind::File, &it->second};
    // The added slash keeps "doc" from matching "docs/a.css". Keys are sorted, so if any starts
    // with "doc/", the first key not below "doc/" does.
    std::string prefix = std::string(name) + "/";
    auto it = files_.lower_bound(prefix);
    if (it != files_.end() && it->first.compare(0, prefix.size(), prefix) == 0) return {Kind::Directory, nullptr};
    return {};
}

Result<AssetTree> AssetTree::rooted_at_index() const {
    const std::string* best = nullptr;
    std::size_t best_depth = 0;
    for (const auto& [path, file] : files_) {
        std::string_view p = path;
        // 11 is the length of "/index.html"; including the slash rules out names such as
        // "myindex.html".
        if (p != "index.html" && !(p.size() > 11 && p.substr(p.size() - 11) == "/index.html")) continue;
        std::size_t depth = static_cast<std::size_t>(std::count(p.begin(), p.end(), '/'));
        if (!best || depth < best_depth) {  // the map's order breaks ties by name
            best = &path;
            best_depth = depth;
        }
    }
    if (!best) return make_error("failed to find index.html in the asset tree");
    // The final slash stays: "web/dist/index.html" gives "web/dist/", while a top-level
    // "index.html" gives an empty prefix that keeps every file.
    std::string dir = best->substr(0, best->size() - std::string_view("index.html").size());
    std::vector<Entry> entries;
    for (const auto& [path, file] : files_)
        if (path.compare(0, dir.size(), dir) == 0) entries.push_back({path.substr(dir.size()), file});
    return AssetTree(std::move(entries));
}

std::string clean_path(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    // After a trailing slash pos equals the size, which yields one last empty segment that is
    // skipped.
    while (pos <= path.size()) {
        auto slash = path.find('/', pos);
        std::string_view seg = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (seg == "..") {
            // At the top there is nothing to pop, so "a/../../b" comes out as "b".
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    if (parts.empty()) return ".";
    std::string out;
    for (auto p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

}  // namespace orvel::assets
