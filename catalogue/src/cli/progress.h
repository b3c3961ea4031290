// Progress of a long command on standard error: on a terminal one bar that rewrites itself (items
// done, total, time left, the latest item); elsewhere one plain line per item.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace orvel::catalogue {

class Progress {
public:
    Progress(std::string label, std::size_t total);
    Progress(std::string label, std::size_t total, bool terminal);

    // One item finished; `what` names it.
    void step(const std::string& what);
    // A line that stays (a warning or a failure), printed above the bar.
    void note(const std::string& line);
    // Ends the bar's line.
    void finish();

    // "1:05" for 65 seconds.
    static std::string clock_text(double seconds);
    // The bar's text after `done` of `total` items in `elapsed` seconds, at most `width` characters.
    static std::string bar_line(const std::string& label, std::size_t done, std::size_t total, double elapsed,
                                const std::string& what, std::size_t width);

private:
    void draw(const std::string& what);

    std::string label_;
    std::size_t total_;
    std::size_t done_ = 0;
    bool terminal_;
    bool finished_ = false;
    std::chrono::steady_clock::time_point started_;
    std::mutex mu_;
};

}  // namespace orvel::catalogue
