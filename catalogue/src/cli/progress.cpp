/*
 * Draws a command's progress on standard error, as a bar rewritten in place or as plain lines.
 * step, note and finish take the mutex and then call draw, so worker threads can share one object;
 * the text itself comes from two static functions that touch no state.
 */
#include "catalogue/src/cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace orvel::catalogue {
namespace {

// Falls back to 80 columns when the size can't be read or is under 40.
std::size_t terminal_width() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) return size.ws_col;
    return 80;
}

}  // namespace

Progress::Progress(std::string label, std::size_t total)
    : Progress(std::move(label), total, isatty(STDERR_FILENO) != 0) {}

Progress::Progress(std::string label, std::size_t total, bool terminal)
    : label_(std::move(label)), total_(total), terminal_(terminal), started_(std::chrono::steady_clock::now()) {
    // No lock is needed here, since no other thread can hold the object yet.
    if (terminal_) draw("");
}

std::string Progress::clock_text(double seconds) {
    // Rounds to whole seconds and turns a negative time into 0; 3725 seconds give "1:02:05".
    auto whole = static_cast<long>(std::lround(std::max(0.0, seconds)));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

std::string Progress::bar_line(const std::string& label, std::size_t done, std::size_t total, double elapsed,
                               const std::string& what, std::size_t width) {
    constexpr std::size_t bar_cells = 24;
    // An empty total shows a full bar and avoids a division by zero; 12 of 48 fills 24 * 12 / 48 =
    // 6 cells.
    std::size_t filled = total ? bar_cells * done / total : bar_cells;
    std::string line = label + " [" + std::string(filled, '#') + std::string(bar_cells - filled, '.') + "] " +
                       std::to_string(done) + "/" + std::to_string(total);
    // The time left assumes the average pace so far: 10 of 40 items in 20 seconds leave 2 * 30 =
    // 60 seconds, "1:00".
    if (done > 0 && done < total)
        line += ", " + clock_text(elapsed / static_cast<double>(done) * static_cast<double>(total - done)) + " left";
    else if (done >= total)
        line += ", " + clock_text(elapsed);
    if (!what.empty()) line += "  " + what;
    if (line.size() > width) {
        // Cut without splitting a UTF-8 sequence.
        std::size_t cut = width;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        line.resize(cut);
    }
    return line;
}

// step, note and finish call this with mu_ held, so it must not lock again.
void Progress::draw(const std::string& what) {
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (terminal_) {
        // Returns to the first column and erases the line first; staying one column short of the
        // width keeps the bar from wrapping.
        std::fprintf(stderr, "\r\033[K%s",
                     bar_line(label_, done_, total_, elapsed, what, terminal_width() - 1).c_str());
    } else {
        std::string line = "[" + std::to_string(done_) + "/" + std::to_string(total_) + "] " + what;
        if (done_ > 0 && done_ < total_)
            line += " (" + clock_text(elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_)) +
                    " left)";
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}

void Progress::step(const std::string& what) {
    std::lock_guard lock(mu_);
    ++done_;
    draw(what);
}

void Progress::note(const std::string& line) {
    std::lock_guard lock(mu_);
    if (terminal_) std::fprintf(stderr, "\r\033[K");
    std::fprintf(stderr, "%s\n", line.c_str());
    // Once finish has run, a late note must not bring the bar back.
    if (terminal_ && !finished_) draw("");
    std::fflush(stderr);
}

void Progress::finish() {
    std::lock_guard lock(mu_);
    // A second call would otherwise print another line end.
    if (finished_) return;
    finished_ = true;
    if (terminal_) {
        draw("");
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
}

}  // namespace orvel::catalogue
