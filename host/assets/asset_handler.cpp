/*
 * Answers GET requests from an asset tree held in memory. The request path is cleaned into a tree
 * name and looked up, a directory is swapped for its index.html, and the file found goes to
 * http::serve_content with its type, etag and modification time. The type comes from the extension
 * table or else from sniffing the bytes, and sniffed results are kept per name under a mutex.
 */
#include "host/assets/asset_handler.h"

#include "common/http/content.h"
#include "host/assets/content_type.h"

#include <map>
#include <memory>
#include <mutex>

namespace orvel::assets {
namespace {

struct AssetServer {
    explicit AssetServer(AssetTree t) : tree(std::move(t)) {}

    AssetTree tree;
    std::mutex mu;
    std::map<std::string, std::string, std::less<>> sniffed;  // file name -> sniffed type

    std::string content_type_of(const std::string& name, std::string_view bytes) {
        if (auto t = content_type_by_extension(name)) return *t;
        // Held over both the search and the insert, as overlapping requests share the map. Names
        // with a known extension have already returned and never wait here.
        std::lock_guard lock(mu);
        if (auto it = sniffed.find(name); it != sniffed.end()) return it->second;
        auto type = sniff_content_type(bytes).value_or("application/octet-stream");
        sniffed.emplace(name, type);
        return type;
    }

    void serve(http::Request& req, http::ResponseWriter& out) {
        if (req.method != "GET") {
            http::respond(out, 405, "", "");
            return;
        }
        std::string_view path = req.path;
        if (!path.empty() && path.front() == '/') path.remove_prefix(1);
        std::string name = clean_path(path);
        // Read from the path as sent, because the rules below depend on the final slash and name
        // holds the cleaned form.
        bool trailing_slash = !req.path.empty() && req.path.back() == '/';

        auto found = tree.lookup(name);
        if (found.kind == AssetTree::Kind::Directory) {
            if (!trailing_slash) {
                http::respond(out, 500, "text/plain; charset=utf-8", kDirectoryWithoutSlash);
                return;
            }
            // "/" cleans to "." and becomes "index.html", while "/docs/" becomes
            // "docs/index.html". Assigning to name also lets the type lookup below see the .html
            // extension.
            name = name == "." ? "index.html" : name + "/index.html";
            found = tree.lookup(name);
            if (found.kind != AssetTree::Kind::File) {
                http::respond(out, 404, "", "");
                return;
            }
        } else if (found.kind == AssetTree::Kind::File && trailing_slash) {
            http::respond(out, 500, "text/plain; charset=utf-8", kFileWithSlash);
            return;
        }
        if (found.kind != AssetTree::Kind::File) {
            http::respond(out, 404, "", "");
            return;
        }
        http::MemoryContent content(found.file->bytes);
        http::ContentInfo info{content_type_of(name, found.file->bytes), found.file->etag, found.file->modified, {}};
        http::serve_content(req, out, content, info);
    }
};

}  // namespace

http::Handler make_asset_handler(AssetTree root) {
    auto server = std::make_shared<AssetServer>(std::move(root));
    // Copies of the handler share one tree and one cache through this pointer, and the last copy
    // destroyed frees them.
    return [server](http::Request& req, http::ResponseWriter& out) { server->serve(req, out); };
}

}  // namespace orvel::assets
