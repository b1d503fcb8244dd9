// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

// Deterministic programme of the kinds that broadcast processing makes loud,
// made block by block at any rate, stereo interleaved (left, right):
//   pinkNoise: dense pink noise (equal power per octave, 20 Hz … 20 kHz),
//              the channels partly correlated
//   music: compressed music-like material: a bass line, a chord of harmonic
//          tones changing every 2 s, a kick and a hi-hat at 120 beats per
//          minute and a wide noise bed, through a saturating compressor
//   speech: loud processed speech-like material (mono): a voiced buzz
//           through three formant bands, in syllables at about 4 per
//           second, phrases of 2.6 s with pauses of 0.4 s between, through
//           the same compressor
//   speechMusic: speech and music taking turns every 10 s, speech first
// level scales the whole: at 1.0 the compressor's ceiling (which dense
// programme nears) is 1.25 for speech, 1.33 for music and 1.5 for the noise,
// and the composite's power is 3.5 to 4.5 dBr.
class HotProgramme {
public:
    enum class Kind { pinkNoise, music, speech, speechMusic };

    HotProgramme(Kind kind, double rate, double level, unsigned seed = 7);

    //   frames: interleaved frames to write, 2·count doubles
    void Fill(double* frames, int count);

private:
    struct OnePole {
        double a = 0.0;
        double y = 0.0;
        double operator()(double x) { return y += a * (x - y); }
    };
    // A two-pole resonator: a band around a centre, unit gain at it.
    struct Band {
        double b0 = 0.0, a1 = 0.0, a2 = 0.0;
        double y1 = 0.0, y2 = 0.0;
        double operator()(double x);
    };
    // A sine oscillator on a table: phase in cycles.
    struct Oscillator {
        double phase = 0.0;
        double Next(double hz, double rate);
    };

    void Frame(double& left, double& right);
    double Pink(int channel);
    void Music(double& left, double& right);
    double Speech();

    static constexpr int octaves = 11;
    static constexpr int partials = 18;

    Kind kind;
    double rate;
    double level;
    std::int64_t frame = 0;
    // White noise of unit variance, uniform: xorshift64*.
    double White();
    std::uint64_t noiseState;
    std::array<double, octaves> pinkWeights{};
    OnePole pink[3][octaves];   // left, right, common
    Band formants[3];
    OnePole hatHighPass;
    std::array<Oscillator, partials> chord{};
    Oscillator bass, kick, pitch;
    double buzzPhase = 0.0;
};
