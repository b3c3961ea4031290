// Melodies for the demo library, rendered by ffmpeg's expression audio source: a pentatonic lead with
// harmonics and a plucked envelope, a walking bass and a noise hi-hat, varied per track by a seed.
#pragma once

#include <cstdint>
#include <string>

namespace orvel::catalogue {

// The aevalsrc expression of one track.
std::string melody_expression(std::uint32_t seed);

}  // namespace orvel::catalogue
