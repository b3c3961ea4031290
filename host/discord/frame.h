// Discord's IPC framing: a little-endian opcode and payload length, then the JSON payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvel::discord {

inline constexpr std::uint32_t handshake_opcode = 0;
inline constexpr std::uint32_t command_opcode = 1;
inline constexpr std::size_t frame_header_size = 8;

struct FrameHeader {
    std::uint32_t opcode = 0;
    std::uint32_t length = 0;
};

// The whole frame in one buffer, so that it can go out in a single write.
std::string encode_frame(std::uint32_t opcode, std::string_view payload);

// `header` holds exactly frame_header_size bytes.
FrameHeader decode_frame_header(std::string_view header);

}  // namespace orvel::discord
