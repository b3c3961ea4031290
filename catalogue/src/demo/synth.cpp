#include "catalogue/src/demo/synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace orvel::catalogue {
namespace {

// A sine table and running envelopes keep the inner loop free of sin, exp and pow calls.
constexpr std::size_t kTableSize = 8192;

const std::array<float, kTableSize>& sine_table() {
    static const auto table = [] {
        std::array<float, kTableSize> t{};
        for (std::size_t i = 0; i < kTableSize; ++i)
            t[i] = static_cast<float>(std::sin(2 * std::numbers::pi * i / kTableSize));
        return t;
    }();
    return table;
}

inline float sine(double cycles) {
    return sine_table()[static_cast<std::size_t>((cycles - std::floor(cycles)) * kTableSize) & (kTableSize - 1)];
}

}  // namespace

std::vector<std::int16_t> render_melody(std::uint32_t seed, int seconds) {
    // Tempo, key and melody shape all come from the seed.
    const double notes_per_second = 3.0 + (seed % 4) * 0.75;
    const double root = 196.0 * (1.0 + (seed % 7) / 12.0);
    const long step = 3 + static_cast<long>(seed % 5) * 2;  // odd step through the scale: every degree is reached
    const long turn = 1 + static_cast<long>((seed / 7) % 4);
    const float brightness = 0.15f + (seed % 3) * 0.1f;
    const double rate = kSynthRate;

    const std::size_t count = static_cast<std::size_t>(seconds) * kSynthRate;
    std::vector<std::int16_t> samples(count);
    const double attack_mul = std::exp(-60 / rate), decay_mul = std::exp(-4 / rate);
    const double pulse_mul = std::exp(-2 / rate), hat_mul = std::exp(-30 / rate);
    const auto pulse_period = static_cast<std::size_t>(rate / 2), hat_period = static_cast<std::size_t>(rate / 4);
    std::uint32_t noise = seed | 1u;
    double lead_cycles = 0, bass_cycles = 0, lead_step = 0, bass_step = 0;
    double attack = 1, decay = 1, pulse = 1, hat = 1;
    long note = -1, bass_bar = -1;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Lead: a new note of the major pentatonic scale, over two octaves, restarts its envelope.
        if (const auto n = static_cast<long>(t * notes_per_second); n != note) {
            note = n;
            const long degree = (note * step + (note / 8) * turn) % 10;
            const long within = degree % 5;
            const long octave = degree / 5;
            const double semitones = 2.0 * within + (within >= 3 ? 1 : 0) + 12.0 * octave;
            lead_step = root * std::pow(2.0, semitones / 12.0) / rate;
            attack = decay = 1;
        }
        // Bass walks up a fourth every two seconds and pulses on half seconds.
        if (const auto bar = static_cast<long>(t / 2); bar != bass_bar) {
            bass_bar = bar;
            bass_step = root / 4 * std::pow(2.0, static_cast<double>(bar % 4) * 5 / 12) / rate;
        }
        if (i % pulse_period == 0) pulse = 1;
        if (i % hat_period == 0) hat = 1;
        lead_cycles += lead_step;
        bass_cycles += bass_step;
        const auto envelope = static_cast<float>((1 - attack) * decay);
        const float lead =
            envelope * (0.45f * sine(lead_cycles) + brightness * sine(2 * lead_cycles) + 0.1f * sine(3 * lead_cycles));
        const float bass = 0.22f * sine(bass_cycles) * static_cast<float>(pulse);
        // Hi-hat: a short burst of noise every quarter second.
        noise = noise * 1664525u + 1013904223u;
        const float hiss =
            0.04f * (static_cast<float>(noise >> 8) / static_cast<float>(1u << 24) - 0.5f) * static_cast<float>(hat);
        float value = lead + bass + hiss;
        if (const double left = seconds - t; left < 2) value *= static_cast<float>(std::max(0.0, left / 2));
        samples[i] = static_cast<std::int16_t>(std::clamp(value, -1.0f, 1.0f) * 32767);
        attack *= attack_mul;
        decay *= decay_mul;
        pulse *= pulse_mul;
        hat *= hat_mul;
    }
    return samples;
}

}  // namespace orvel::catalogue
