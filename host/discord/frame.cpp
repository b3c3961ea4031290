/*
 * Builds and reads frame headers by shifting, so the byte order on the wire does not depend on the
 * machine's own.
 */
#include "host/discord/frame.h"

namespace orvel::discord {
namespace {

void append_u32_le(std::string& out, std::uint32_t value) {
    // The lowest byte goes first: 300 (0x12c) becomes 2c 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xffu));
}

std::uint32_t read_u32_le(std::string_view bytes) {
    std::uint32_t value = 0;
    // Starts at the highest byte; the unsigned char cast keeps bytes from 0x80 up from
    // sign-extending over the others.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

}  // namespace

std::string encode_frame(std::uint32_t opcode, std::string_view payload) {
    std::string frame;
    frame.reserve(frame_header_size + payload.size());
    append_u32_le(frame, opcode);
    append_u32_le(frame, static_cast<std::uint32_t>(payload.size()));
    frame.append(payload);
    return frame;
}

FrameHeader decode_frame_header(std::string_view header) {
    return FrameHeader{read_u32_le(header.substr(0, 4)), read_u32_le(header.substr(4, 4))};
}

}  // namespace orvel::discord
