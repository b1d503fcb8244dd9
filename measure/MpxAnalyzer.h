// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "measure/DeviationMeter.h"
#include "measure/MpxReport.h"
#include "measure/PilotTracker.h"
#include "measure/PowerDensity.h"
#include "receiver/RdsDecoder.h"
#include "measure/SubcarrierDemodulator.h"
#include "measure/WelchFrames.h"

// An MPX analyzer for a composite of any origin, fed as a stream in blocks
// of any size and holding a few seconds' worth of state whatever the length:
//
//   composite ─┬─ RdsDecoder (its own pilot lock at 3θ, bit clock, blocks, groups)
//              ├─ PilotTracker (1/20 s blocks) ─ pilot track θ(n)
//              └─ delayed by a block and a half ─┬─ SubcarrierDemodulator at 2θ(n) ─ I
//                                                ├─ DeviationMeter (per second)
//                                                └─ WelchFrames(composite, I) ─ spectra of
//                                                   the composite; without DC: M, S = I,
//                                                   L = M + S, R = M − S
//
// Between the centres of two blocks with a pilot, θ follows the straight
// line through their phases: an ideal receiver locked to the pilot as it
// is. Where a block has no pilot, nothing is demodulated (I = 0: mono).
// Non-finite samples count as silence. A DC offset (and an unsuppressed
// 38 kHz carrier, the DC of I) is measured apart and kept out of the
// channels' levels; the composite's spectrum keeps its power.
class MpxAnalyzer {
public:
    // rate: samples per second, at least 128000; fullScaleKHz: the
    // deviation of full scale 1.0, positive.
    MpxAnalyzer(int rate, double fullScaleKHz);

    void Add(std::span<const double> composite);
    // Once, after the last block.
    MpxReport Finish();

private:
    struct Segment {
        PilotTracker::Estimate from;
        PilotTracker::Estimate to;
    };

    void ProcessUpTo(std::int64_t end, const Segment* segment);
    void Spectra(WelchFrames::Spectrum composite, WelchFrames::Spectrum inPhase);

    int rate;
    double fullScaleKHz;
    PilotTracker tracker;
    std::vector<PilotTracker::Estimate> estimates;   // the latest ones, at most two kept
    std::int64_t blocks = 0;
    std::vector<double> pending;                     // samples from index processed on
    std::int64_t processed = 0;
    std::int64_t received = 0;
    std::size_t nonFinite = 0;

    receiver::RdsDecoder rds;
    SubcarrierDemodulator demodulator;
    DeviationMeter deviation;
    WelchFrames frames;
    PowerDensity composite;
    PowerDensity sum;
    PowerDensity difference;
    PowerDensity left;
    PowerDensity right;
    std::vector<double> inPhase;
    std::vector<std::complex<double>> sumSpectrum;
    std::vector<std::complex<double>> differenceSpectrum;
    std::vector<std::complex<double>> channel;
};
