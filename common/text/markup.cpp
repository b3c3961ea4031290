#include "common/text/markup.h"

namespace orvel {

void append_markup_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default: {
                auto u = static_cast<unsigned char>(c);
                out += (u < 0x20 && c != '\t' && c != '\n' && c != '\r') ? ' ' : c;
            }
        }
    }
}

std::string markup_escaped(std::string_view text) {
    std::string out;
    append_markup_escaped(out, text);
    return out;
}

}  // namespace orvel
