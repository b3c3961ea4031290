// Melodies for the demo library, rendered in-process: a pentatonic lead with harmonics and a plucked
// envelope, a walking bass and a noise hi-hat, varied per track by a seed. Rendering here instead of
// in an ffmpeg expression source keeps a whole demo build to a few processor seconds of synthesis.
#pragma once

#include <cstdint>
#include <vector>

namespace orvel::catalogue {

inline constexpr int kSynthRate = 44100;

// Mono signed 16-bit samples at kSynthRate, `seconds` long, fading out over the last two seconds.
std::vector<std::int16_t> render_melody(std::uint32_t seed, int seconds);

}  // namespace orvel::catalogue
