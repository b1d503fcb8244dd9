// SPDX-License-Identifier: GPL-3.0-or-later
#include "HotProgramme.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Synthesises test programme one stereo frame at a time. Fill hands each frame to Frame, which
// picks the source by kind and scales it by level; the sources mix oscillators and filtered noise
// and end in Compressed. Phases, filter states and the noise state live in the object, so
// splitting a stretch over several Fill calls gives the same samples, whereas an added or dropped
// call to White changes the noise that follows.
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr int tableLength = 4096;

const std::vector<double>& SineTable()
{
    static const std::vector<double> table = [] {
        // The extra point closes the cycle, so TableSine may read i + 1 at the last step.
        std::vector<double> t(tableLength + 1);
        for (int i = 0; i <= tableLength; ++i)
            t[i] = std::sin(twoPi * i / tableLength);
        return t;
    }();
    return table;
}

// sin(2π·cycles) for cycles in [0, 1), interpolated.
double TableSine(double cycles)
{
    const std::vector<double>& table = SineTable();
    const double x = cycles * tableLength;
    const int i = static_cast<int>(x);
    return table[i] + (x - i) * (table[i + 1] - table[i]);
}

double OnePoleCoefficient(double corner, double rate)
{
    return 1.0 - std::exp(-twoPi * corner / rate);
}

// A saturating compressor: nearly linear for small x, towards ±1 for large,
// so that dense programme sits close to full scale.
double Compressed(double x, double drive)
{
    // The factor (1 + drive) / drive maps ±1 to ±1 and is also the limit for large x, 1.5 at drive
    // 2. The slope at zero is 1 + drive.
    const double y = drive * x;
    return y / (1.0 + std::fabs(y)) * (1.0 + drive) / drive;
}

}

double HotProgramme::Band::operator()(double x)
{
    const double y = b0 * x - a1 * y1 - a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
}

double HotProgramme::Oscillator::Next(double hz, double rate)
{
    // Accumulating phase lets the frequency change from call to call without a jump, and wrapping
    // it keeps TableSine's argument within its range.
    phase += hz / rate;
    phase -= std::floor(phase);
    return TableSine(phase);
}

// A 32-bit seed changes only the lower half of the constant, so noiseState cannot start at zero,
// where the xorshift would stay forever.
HotProgramme::HotProgramme(Kind kind, double rate, double level, unsigned seed)
    : kind(kind), rate(rate), level(level), noiseState(0x9E3779B97F4A7C15ULL ^ seed)
{
    // Pink from white: one-pole low-passes an octave apart, each weighted by
    // 1/√corner, whose sum falls close to 3 dB per octave between the first
    // and the last.
    for (int i = 0; i < octaves; ++i) {
        pinkWeights[i] = 1.0 / std::sqrt(std::pow(2.0, i));
        for (auto& channel : pink)
            channel[i].a = OnePoleCoefficient(20.0 * std::pow(2.0, i), rate);
    }
    const double centres[3] = {700.0, 1200.0, 2600.0};
    for (int i = 0; i < 3; ++i) {
        const double r = std::exp(-twoPi * 150.0 / rate);
        const double w = twoPi * centres[i] / rate;
        // r puts the poles inside the unit circle and makes the band about 300 Hz wide; the first
        // coefficient is the denominator's magnitude at w, which makes the gain there 1.
        formants[i] = {(1.0 - r) * std::sqrt(1.0 - 2.0 * r * std::cos(2.0 * w) + r * r), -2.0 * r * std::cos(w), r * r};
    }
    hatHighPass.a = OnePoleCoefficient(6000.0, rate);
    for (int i = 0; i < partials; ++i)
        chord[i].phase = i / static_cast<double>(partials);
}

void HotProgramme::Fill(double* frames, int count)
{
    for (int k = 0; k < count; ++k)
        Frame(frames[2 * k], frames[2 * k + 1]);
}

double HotProgramme::White()
{
    noiseState ^= noiseState >> 12;
    noiseState ^= noiseState << 25;
    noiseState ^= noiseState >> 27;
    const std::uint64_t bits = noiseState * 0x2545F4914F6CDD1DULL;
    // The top 53 bits become a number in [−1, 1), whose variance is 1/3; √3 brings it to 1.
    return std::sqrt(3.0) * (static_cast<double>(bits >> 11) * 0x1p-52 - 1.0);
}

// One white sample through all the octaves' low-passes.
double HotProgramme::Pink(int channel)
{
    const double x = White();
    double sum = 0.0;
    for (int i = 0; i < octaves; ++i)
        sum += pink[channel][i](x) * pinkWeights[i];
    return sum;
}

void HotProgramme::Frame(double& left, double& right)
{
    const double t = static_cast<double>(frame) / rate;
    ++frame;
    switch (kind) {
    case Kind::pinkNoise: {
        // 0.8² + 0.6² = 1, so mixing the shared and the separate noise keeps the level of one.
        const double common = Pink(2);
        left = Compressed(2.0 * (0.8 * common + 0.6 * Pink(0)), 2.0);
        right = Compressed(2.0 * (0.8 * common + 0.6 * Pink(1)), 2.0);
        break;
    }
    case Kind::music:
        Music(left, right);
        break;
    case Kind::speech:
        left = right = Speech();
        break;
    case Kind::speechMusic:
        if (static_cast<std::int64_t>(t / 10.0) % 2 == 0)
            left = right = Speech();
        else
            Music(left, right);
        break;
    }
    left *= level;
    right *= level;
}

void HotProgramme::Music(double& left, double& right)
{
    const double t = static_cast<double>(frame) / rate;
    static constexpr double roots[4] = {220.0, 174.6, 196.0, 261.6};
    static constexpr double intervals[3] = {1.0, 1.26, 1.5};
    const double root = roots[static_cast<std::int64_t>(t / 2.0) % 4];
    double tones = 0.0;
    for (int i = 0; i < partials; ++i) {
        // Six harmonics for each of three notes: i = 13 is the second harmonic of the note at 1.5,
        // 660 Hz for root 220, at half weight.
        const int n = i % 6 + 1;
        tones += chord[i].Next(root * intervals[i / 6] * n, rate) / n;
    }
    const double beat = std::fmod(t, 0.5);
    const double kickTone = kick.Next(55.0 + 60.0 * std::exp(-beat / 0.02), rate) * std::exp(-beat / 0.08);
    const double offBeat = std::fmod(t + 0.25, 0.5);
    const double noise = White();
    const double hat = std::exp(-offBeat / 0.03) * (noise - hatHighPass(noise));
    const double bassTone = bass.Next(root / 2.0, rate);
    // Entering with opposite signs, this noise cancels in left + right ahead of the compressors.
    const double wide = 0.1 * Pink(0);
    left = Compressed(0.16 * tones + 0.45 * kickTone + 0.3 * hat + 0.35 * bassTone + wide, 3.0);
    right = Compressed(0.14 * tones + 0.45 * kickTone + 0.25 * hat + 0.35 * bassTone - wide, 3.0);
}

double HotProgramme::Speech()
{
    const double t = static_cast<double>(frame) / rate;
    const double inPhrase = std::fmod(t, 3.0);
    // Half a sine cycle per syllable, so the value is not negative and its square root is defined.
    const double syllable = TableSine(0.5 * std::fmod(inPhrase * 4.2, 1.0));
    const double envelope = inPhrase < 2.6 ? std::sqrt(syllable) : 0.0;
    buzzPhase += (120.0 + 25.0 * pitch.Next(0.7, rate)) / rate;
    buzzPhase -= std::floor(buzzPhase);
    const double buzz = 2.0 * buzzPhase - 1.0 + 0.3 * White();
    const double voiced = 1.4 * formants[0](buzz) + 0.9 * formants[1](buzz) + 0.6 * formants[2](buzz);
    return Compressed(0.8 * envelope * voiced, 4.0);
}
