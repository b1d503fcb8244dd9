// SPDX-License-Identifier: GPL-3.0-or-later
#include "Composite.h"

#include <cmath>
#include <numbers>
#include <random>

namespace {

// Evaluates the multiplex formula sample by sample from the struct's parameters. Samples first
// prepares the data waveform, when there is one, then adds up tones, noise, pilot, difference
// signal, carrier and offset per frame. One generator with a fixed seed feeds the symbols first
// and the noise after them, so equal parameters repeat the same signal, while switching data on
// changes the noise.
constexpr double twoPi = 2.0 * std::numbers::pi;

double Tones(const std::vector<Composite::Tone>& tones, double t)
{
    double sum = 0.0;
    for (const Composite::Tone& tone : tones)
        sum += tone.amplitude * std::sin(twoPi * tone.frequency * t);
    return sum;
}

}

std::vector<double> Composite::Samples() const
{
    const auto count = static_cast<std::size_t>(std::llround(rate * seconds));
    std::vector<double> m(count);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    // The data waveform: a random ±1 symbol every 1/1187.5 s, smoothed by a
    // one-pole low-pass, then scaled to dataRms over the whole signal.
    std::vector<double> data(dataRms > 0.0 ? count : 0);
    if (!data.empty()) {
        const double symbol = rate / 1187.5;
        double level = 1.0, smooth = 0.0, square = 0.0;
        for (std::size_t n = 0; n < count; ++n) {
            // At 192 kHz a symbol lasts 161.68 samples, so a new one starts at the first whole
            // sample past each boundary: 0, 162, 324.
            if (std::fmod(static_cast<double>(n), symbol) < 1.0)
                level = (random() & 1U) ? 1.0 : -1.0;
            smooth += 0.05 * (level - smooth);
            data[n] = smooth;
            square += smooth * smooth;
        }
        // Dividing by the measured rms makes up for what the smoothing takes away.
        const double scale = dataRms / std::sqrt(square / static_cast<double>(count));
        for (double& d : data)
            d *= scale;
    }
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / rate;
        double l = Tones(left, t), r = Tones(right, t);
        if (noiseRms > 0.0) {
            l += noiseRms * noise(random);
            r += noiseRms * noise(random);
        }
        const double theta = twoPi * pilotFrequency * t + pilotPhase;
        m[n] = sumWeight * (l + r) + pilotAmplitude * std::sin(theta) +
               differenceWeight * std::sin(2.0 * theta + subcarrierLead) * (l - r) + carrier * std::sin(2.0 * theta) + offset;
        if (!data.empty())
            m[n] += data[n] * std::sin(3.0 * theta);
    }
    return m;
}
