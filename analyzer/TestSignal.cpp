// SPDX-License-Identifier: GPL-3.0-or-later
#include "analyzer/TestSignal.h"

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

namespace {

// −20 dBFS per tone: with 50 µs pre-emphasis even the sum of the four tones
// up to 10 kHz stays below the clipper's knee, so the path is linear.
constexpr double toneLevel = 0.1;
// StandardTestSignals copies both tone lists on its first call, so that call must come after this
// file's namespace-scope objects are initialized.
const std::vector<double> separationTones = {100.0, 1000.0, 5000.0, 10000.0};
const std::vector<double> responseTones = {30.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0};

}

WaveFile TestSignal::Generate() const
{
    WaveFile wave;
    wave.rate = rate;
    wave.channels = 2;
    // 1.5 s at 48000 samples/s gives 72000 frames, hence 144000 interleaved samples, left before
    // right.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    wave.samples.assign(2 * frames, 0.0);
    // The fixed seed makes repeated calls yield the same noise with a given standard library.
    std::mt19937 random(20240101);
    std::normal_distribution<double> noise(0.0, noiseLevel > 0.0 ? noiseLevel : 1.0);
    for (std::size_t k = 0; k < frames; ++k) {
        double tones = 0.0;
        for (double f : frequencies)
            tones += std::sin(2.0 * std::numbers::pi * f * static_cast<double>(k) / rate);
        wave.samples[2 * k] = leftAmplitude * tones;
        wave.samples[2 * k + 1] = rightAmplitude * tones;
        if (noiseLevel > 0.0) {
            // Two successive draws from one generator make the channels independent. Nothing
            // limits the values to ±1: at an rms of 0.5, about 5 % of the samples lie beyond it.
            wave.samples[2 * k] += noise(random);
            wave.samples[2 * k + 1] += noise(random);
        }
    }
    return wave;
}

const std::vector<TestSignal>& StandardTestSignals()
{
    static const std::vector<TestSignal> signals = {
        {"silence", "digital silence", "", {}, 0.0, 0.0, 0.0},
        {"left", "left only: 100 Hz, 1, 5 and 10 kHz at −20 dBFS each", "", separationTones, toneLevel, 0.0, 0.0},
        {"right", "right only: the same tones", "", separationTones, 0.0, toneLevel, 0.0},
        {"sum", "L = R: 30 Hz … 15 kHz at −20 dBFS each", "--preemphasis none", responseTones, toneLevel, toneLevel, 0.0},
        {"difference", "L = −R: the same tones", "--preemphasis none", responseTones, toneLevel, -toneLevel, 0.0},
        {"noise", "independent white noise, −20 dBFS rms per channel", "", {}, 0.0, 0.0, 0.1},
        {"loud-noise", "independent white noise, −6 dBFS rms per channel (clipper working)", "", {}, 0.0, 0.0, 0.5},
    };
    return signals;
}

// The name must match exactly. The reference stays valid until the program exits, because it
// points into the static list.
const TestSignal& FindTestSignal(const std::string& name)
{
    for (const TestSignal& signal : StandardTestSignals()) {
        if (signal.name == name)
            return signal;
    }
    throw std::invalid_argument("no test signal named " + name);
}
