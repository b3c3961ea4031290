// The floor of the catalogue's read paths: the server's own statements (CatalogueReader, the same
// connections and settings) run straight on the database from N threads, without HTTP. Reads one
// request per line from standard input: "search TEXT", "suggestions", "related ID" or "artist NAME".
// Prints one JSON line: {"requests", "seconds", "ms": [per-request milliseconds in input order]}.
//
//   catalogue_sql_floor DATA_DIR THREADS < requests.txt
#include "catalogue/src/catalogue/browse.h"
#include "catalogue/src/service.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace orvel::catalogue;
using Clock = std::chrono::steady_clock;

orvel::Result<Json> answer(CatalogueReader& reader, const std::string& line) {
    auto space = line.find(' ');
    auto kind = line.substr(0, space);
    auto rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (kind == "search") return reader.search(rest);
    if (kind == "suggestions") return reader.suggestions();
    if (kind == "related") {
        auto reply = reader.related_tracks(rest);
        if (!reply) return reply.error();
        return reply.value() ? *reply.value() : Json();
    }
    if (kind == "artist") {
        auto reply = reader.artist_page(rest);
        if (!reply) return reply.error();
        return reply.value() ? *reply.value() : Json();
    }
    return orvel::make_error("unknown request kind " + kind);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: catalogue_sql_floor DATA_DIR THREADS < requests.txt\n";
        return 1;
    }
    int threads = std::stoi(argv[2]);
    std::vector<std::string> lines;
    for (std::string line; std::getline(std::cin, line);)
        if (!line.empty()) lines.push_back(line);
    std::vector<double> ms(lines.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto started = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            auto db = Database::open(database_path(argv[1]));
            if (!db) {
                std::cerr << db.error().message << "\n";
                failed = true;
                return;
            }
            CatalogueReader reader(**db, kDefaultImageBase);
            for (std::size_t i; (i = next++) < lines.size();) {
                auto begin = Clock::now();
                auto reply = answer(reader, lines[i]);
                // The server sends its answer as text; so does the floor.
                auto text = reply ? reply->dump() : std::string();
                ms[i] = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                if (!reply || text.empty()) {
                    std::cerr << "failed: " << lines[i] << (reply ? "" : ": " + reply.error().message) << "\n";
                    failed = true;
                }
            }
        });
    for (auto& w : workers) w.join();
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("{\"requests\":%zu,\"seconds\":%.6f,\"ms\":[", lines.size(), seconds);
    for (std::size_t i = 0; i < ms.size(); ++i) std::printf("%s%.4f", i ? "," : "", ms[i]);
    std::printf("]}\n");
    return failed ? 1 : 0;
}
