// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// Settings of a sampled carrier and of the QAM modem built on it. Plain data:
// the generator takes a snapshot of it (TDspGen::ResetSettings), so a change
// here reaches the signal only after that call.
struct TSetGen {
    double freq{};                     // carrier / oscillator frequency, Hz
    std::int32_t sampleRate{};         // samples per second, positive
    bool spareFlag{};                  // carried only
    std::int32_t constellationSize{};  // QAM points: 16 or 64
    double rollOff{};                  // root-raised-cosine roll-off factor
    double cyclesPerSymbol{};          // modem symbol length in carrier cycles
    std::int32_t rrcTaps{};            // root-raised-cosine length
    std::int32_t spareA{};             // carried only
    std::int32_t spareB{};             // carried only
    std::int32_t spareC{};             // carried only
};
