// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

// Finds the 19 kHz stereo pilot in a composite stream, block by block: each
// block of 1/20 s is weighed with a Hann window and correlated with the
// nominal pilot, which gives the pilot's amplitude and phase at the block's
// centre. Content 1 kHz or more from the pilot is rejected by more than
// 110 dB, so neither the sum channel below 15 kHz nor the difference channel
// above 23 kHz disturbs it. Consecutive blocks differ by less than half a
// cycle while the pilot stays within 10 Hz of nominal, so the phases join up
// into one track, and a straight line through the track gives the frequency.
// Costs two multiplications per sample.
class PilotTracker {
public:
    // The pilot in one block.
    struct Estimate {
        double centre;      // sample index of the block's centre, from 0 at the first sample
        double amplitude;   // full scale 1.0
        // θ(centre) − ω₀·centre, radians, where pilot = amplitude·sin θ and ω₀
        // is the nominal pilot in radians per sample; continued from the
        // block before while the pilot is present in both
        double offsetPhase;
        bool present;
    };

    // A block in which the pilot is weaker than this (1 % of full
    // modulation) counts as one without a pilot.
    static constexpr double presenceThreshold = 0.01;

    // rate: samples per second, at least 128000.
    explicit PilotTracker(int rate);

    // Feeds the next samples; the estimate of every block they complete is
    // appended to completed.
    void Add(std::span<const double> x, std::vector<Estimate>& completed);

    int BlockLength() const { return static_cast<int>(reference.size()); }
    // The nominal pilot's phase at sample n, in [0, 2π): exact for any n.
    double NominalPhase(std::int64_t n) const;
    double NominalStep() const;

    // Over every block so far: the share in which the pilot was present, its
    // frequency in Hz (NaN until two consecutive blocks held it) and its mean
    // amplitude, corrected for the window's response at that frequency.
    double PresentShare() const;
    double Amplitude() const;
    double Frequency() const;
    // The blocks measured so far: 0 for a stream shorter than one.
    std::int64_t Blocks() const { return blocks; }

private:
    Estimate Measure();
    void CloseRun();

    int rate;
    std::vector<std::complex<double>> reference;   // window · e^(−jω₀m) over one block
    double windowSum = 0.0;
    std::vector<double> block;
    std::size_t filled = 0;
    std::int64_t blockStart = 0;
    std::int64_t blocks = 0;
    std::int64_t presentBlocks = 0;
    double amplitudeSum = 0.0;
    bool previousPresent = false;
    double previousPhase = 0.0;
    // The phase track's least-squares line, pooled over runs of blocks
    // with a pilot: each run's own sums, then every closed run's centred ones.
    struct Run {
        double count = 0.0, t = 0.0, phase = 0.0, tt = 0.0, tPhase = 0.0;
    } run;
    double pooledTT = 0.0;
    double pooledTPhase = 0.0;
};
