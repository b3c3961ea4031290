/*
 * Turns LRC text into lines with start times in milliseconds, or into untimed lines when none
 * carries a time. parse_lyrics cuts the body into lines and calls take_time to read the leading
 * times, each call moving the view past what it read; without_word_stamps uses the same reader to
 * drop times inside the text. One timed line makes the whole result synced, and untimed lines are
 * then removed at the end. plain_lyrics joins a parsed result back into text.
 */
#include "catalogue/src/subsonic/lyrics_lines.h"

#include "catalogue/src/subsonic/args.h"
#include "common/text/ascii.h"

#include <algorithm>

namespace orvel::catalogue::subsonic {
namespace {

// "[m:ss]", "[m:ss.f]", "[m:ss.ff]" or "[m:ss.fff]" (a colon for the full stop too) at the start of
// `rest`, or the same between '<' and '>' when `open` is '<'; moves past it. The fraction is decimal.
std::optional<std::int64_t> take_time(std::string_view& rest, char open = '[') {
    const char close_char = open == '[' ? ']' : '>';
    if (rest.size() < 5 || rest[0] != open) return std::nullopt;
    auto close = rest.find(close_char);
    if (close == std::string_view::npos) return std::nullopt;
    auto inside = rest.substr(1, close - 1);
    auto colon = inside.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto minutes = parse_integer(inside.substr(0, colon));
    auto seconds_text = inside.substr(colon + 1);
    auto dot = seconds_text.find_first_of(".:");
    auto seconds = parse_integer(seconds_text.substr(0, dot));
    if (!minutes || !seconds || *minutes < 0 || *seconds < 0 || *seconds > 59) return std::nullopt;
    std::int64_t fraction_ms = 0;
    if (dot != std::string_view::npos) {
        auto digits = seconds_text.substr(dot + 1);
        if (digits.empty() || digits.size() > 3) return std::nullopt;
        auto fraction = parse_integer(digits);
        if (!fraction || *fraction < 0) return std::nullopt;
        // The number of digits gives the scale: ".5" is 500 ms, ".05" is 50 and ".005" is 5.
        fraction_ms = *fraction * (digits.size() == 1 ? 100 : digits.size() == 2 ? 10 : 1);
    }
    // Reached once the whole stamp has parsed, so a failed call leaves `rest` untouched and the
    // caller can try another form.
    rest.remove_prefix(close + 1);
    return (*minutes * 60 + *seconds) * 1000 + fraction_ms;
}

void skip_blanks(std::string_view& rest) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
}

// A line's words without the stamps that time them ("<00:01.50>" of enhanced LRC, or a bracketed time
// after the first words): clients of the structured lines show whole lines.
std::string without_word_stamps(std::string_view rest) {
    std::string text;
    while (!rest.empty()) {
        // Tried on a copy; a '<' or '[' that starts no time is kept as ordinary text.
        auto at = rest;
        if (take_time(at, '<') || take_time(at, '[')) {
            rest = at;
            continue;
        }
        text += rest.front();
        rest.remove_prefix(1);
    }
    return trimmed(text);
}

}  // namespace

ParsedLyrics parse_lyrics(std::string_view body) {
    ParsedLyrics parsed;
    // A byte order mark would hide the '[' of the first line.
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    while (!body.empty()) {
        auto end = body.find('\n');
        auto line = body.substr(0, end);
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with("[offset:")) {
            auto close = line.find(']');
            auto value = trim(line.substr(8, close == std::string_view::npos ? std::string_view::npos : close - 8));
            if (!value.empty() && value.front() == '+') value.remove_prefix(1);
            // Kept apart and not added to the start times; a value that does not parse leaves the
            // offset as it was.
            if (auto ms = parse_integer(value)) parsed.offset_ms = *ms;
            continue;
        }
        // One line may carry several times ("[00:10.00][00:40.00]chorus").
        std::vector<std::int64_t> times;
        // Blanks are skipped on a copy, so an untimed line keeps its indentation.
        auto rest = line;
        skip_blanks(rest);
        while (auto t = take_time(rest)) {
            times.push_back(*t);
            skip_blanks(rest);
        }
        if (times.empty()) {
            // Other tags ([ar:], [ti:]) are not lyrics.
            if (line.starts_with('[') && line.ends_with(']') && line.find(':') != std::string_view::npos) continue;
            parsed.lines.push_back({std::nullopt, std::string(line)});
            continue;
        }
        parsed.synced = true;
        auto text = without_word_stamps(rest);
        for (auto t : times) parsed.lines.push_back({t, text});
    }
    if (parsed.synced) {
        // Must come before the sort, which reads start_ms without checking it.
        std::erase_if(parsed.lines, [](const LyricLine& l) { return !l.start_ms; });
        // Repeated times put lines out of order, as a chorus at 0:10 and 0:40 does. The stable
        // sort keeps lines with equal times in file order.
        std::stable_sort(parsed.lines.begin(), parsed.lines.end(),
                         [](const LyricLine& a, const LyricLine& b) { return *a.start_ms < *b.start_ms; });
    } else {
        while (!parsed.lines.empty() && parsed.lines.back().text.empty()) parsed.lines.pop_back();
    }
    return parsed;
}

std::string plain_lyrics(const ParsedLyrics& lyrics) {
    std::string text;
    for (const auto& line : lyrics.lines) text += (text.empty() ? "" : "\n") + line.text;
    return text;
}

}  // namespace orvel::catalogue::subsonic
