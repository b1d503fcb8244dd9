// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgrammeAudio.h"

#include <cmath>
#include <numbers>
#include <random>

#include "StreamFormat.h"

// Sums two sines and uniform noise per channel, the tones peaking at no more than 0.9 · level.
// Phases come from k directly, so no error accumulates, and the noise is drawn left before right
// in each frame.
std::vector<double> ProgrammeAudio(int frames, unsigned seed, double level)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    std::vector<double> audio(2 * static_cast<std::size_t>(frames));
    const double step = 2.0 * std::numbers::pi / stream::sampleRate;
    for (int k = 0; k < frames; ++k) {
        audio[2 * k] = level * (0.6 * std::sin(step * 440.0 * k) + 0.3 * std::sin(step * 9100.0 * k)) + noise(random);
        audio[2 * k + 1] = level * (0.5 * std::sin(step * 1250.0 * k + 1.0) + 0.4 * std::sin(step * 15200.0 * k)) + noise(random);
    }
    return audio;
}
