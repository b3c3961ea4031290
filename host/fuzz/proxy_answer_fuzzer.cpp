// Coverage-guided fuzzing of how the proxy reads the catalogue server's answer: the bytes arrive in two
// pieces cut where the input says, then the connection ends. Whatever the bytes, the parser answers
// with a body or an error and never hands the page a body before a head.
#include "host/proxy/answer_parser.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace orvel::proxy;

void require(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first byte says whether the answer is to HEAD, the second where the bytes are cut.
    bool head_request = (data[0] & 1) != 0;
    std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    std::size_t cut = bytes.empty() ? 0 : data[1] % (bytes.size() + 1);

    int heads = 0;
    std::string body;
    AnswerParser parser(head_request, {[&](UpstreamAnswerHead& head) {
                                           ++heads;
                                           require(head.status >= 200 && head.status <= 999);
                                       },
                                       [&](std::string_view piece) {
                                           require(heads == 1);
                                           body.append(piece);
                                       }});
    bool ok = parser.take(bytes.substr(0, cut));
    if (ok && !parser.done()) ok = parser.take(bytes.substr(cut));
    if (ok && !parser.done()) ok = parser.take_end();
    if (!ok) {
        require(!parser.error().empty());
        return 0;
    }
    require(parser.done() && heads == 1);
    require(body.size() <= bytes.size());
    if (head_request) require(body.empty());
    return 0;
}
