#include "catalogue/src/catalogue/browse_keys.h"

#include <cstdint>
#include <string_view>

namespace orvel::catalogue {
namespace {

// One code point of UTF-8 text at `at`, moving `at` past it; malformed bytes count as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        ++at;
        return 0xFFFD;
    }
    char32_t cp = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    at += length;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Latin-1 Supplement letters U+00C0..U+00FF without their accents, lower case.
constexpr const char* kLatin1[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // C0..CF
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",  // D0..DF
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // E0..EF
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",   // F0..FF
};

// Latin Extended-A (U+0100..U+017F), by pairs of upper and lower case in most of the block.
char latin_extended_a(char32_t cp) {
    // "?" where the block holds no Latin letter of its own (the ligatures are handled before).
    static constexpr std::string_view kBase =
        "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii??jjkkklllllll"
        "lllnnnnnnnnnoooooo??rrrrrrssssssssttttttuuuuuuuuuuuuwwyyyzzzzzzs";
    auto i = static_cast<std::size_t>(cp - 0x100);
    return i < kBase.size() && kBase[i] != '?' ? kBase[i] : 0;
}

// The folded form of one code point appended to `out`: Latin letters to lower-case ASCII, Greek and
// Cyrillic capitals to small letters, everything else as it is.
void append_folded(std::string& out, char32_t cp) {
    if (cp >= 'A' && cp <= 'Z') {
        out += static_cast<char>(cp - 'A' + 'a');
    } else if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp >= 0xC0 && cp <= 0xFF) {
        if (cp == 0xD7 || cp == 0xF7)
            append_utf8(out, cp);  // the multiplication and division signs
        else
            out += kLatin1[cp - 0xC0];
    } else if (cp >= 0x100 && cp <= 0x17F) {
        if (cp == 0x152 || cp == 0x153)
            out += "oe";
        else if (cp == 0x132 || cp == 0x133)
            out += "ij";
        else if (char base = latin_extended_a(cp))
            out += base;
        else
            append_utf8(out, cp);
    } else if (cp >= 0x391 && cp <= 0x3A9) {
        append_utf8(out, cp + 0x20);  // Greek capitals
    } else if (cp >= 0x410 && cp <= 0x42F) {
        append_utf8(out, cp + 0x20);  // Cyrillic capitals А..Я
    } else if (cp >= 0x400 && cp <= 0x40F) {
        append_utf8(out, cp + 0x50);  // Cyrillic capitals Ѐ..Џ
    } else {
        append_utf8(out, cp);
    }
}

std::string folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) append_folded(out, next_code_point(text, at));
    return out;
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Greek and Cyrillic small letters (the folded forms of their capitals).
bool is_indexed_script(char32_t cp) { return (cp >= 0x3B1 && cp <= 0x3C9) || (cp >= 0x430 && cp <= 0x45F); }

std::string_view trimmed(std::string_view s) {
    auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

std::string sort_key_of(std::string_view name, std::string_view sort_name) {
    auto source = trimmed(sort_name);
    bool tagged = !source.empty();
    if (!tagged) source = trimmed(name);
    auto key = folded(source);
    if (!tagged && key.size() > 4 && key.starts_with("the ")) key.erase(0, 4);
    // Punctuation in front ("...And You Will Know Us", "'Til Tuesday") is not what a reader files by.
    std::size_t start = 0;
    while (start < key.size()) {
        auto c = static_cast<unsigned char>(key[start]);
        if (c >= 0x80 || is_ascii_alnum(static_cast<char>(c))) break;
        ++start;
    }
    if (start < key.size()) key.erase(0, start);
    std::size_t at = 0;
    char32_t first = key.empty() ? 0 : next_code_point(key, at);
    bool lettered = (first >= 'a' && first <= 'z') || is_indexed_script(first);
    return lettered ? key : "#" + key;
}

std::string index_letter_of(std::string_view sort_key) {
    if (sort_key.empty() || sort_key.front() == '#') return "#";
    std::size_t at = 0;
    char32_t first = next_code_point(sort_key, at);
    if (first >= 'a' && first <= 'z') return std::string(1, static_cast<char>(first - 'a' + 'A'));
    std::string letter;
    if (first >= 0x3B1 && first <= 0x3C9 && first != 0x3C2)
        append_utf8(letter, first - 0x20);
    else if (first >= 0x430 && first <= 0x44F)
        append_utf8(letter, first - 0x20);
    else if (first >= 0x450 && first <= 0x45F)
        append_utf8(letter, first - 0x50);
    else if (first == 0x3C2)
        append_utf8(letter, 0x3A3);  // final sigma
    else
        return "#";
    return letter;
}

std::string first_key_of_letter(std::string_view letter) {
    if (letter == "#") return "#";
    return folded(letter);
}

}  // namespace orvel::catalogue
