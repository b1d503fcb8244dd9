#pragma once

#include "dsp/TDspGen.h"
#include "StreamFormat.h"
#include "rds/BiphaseShaper.h"

#include <algorithm>
#include <array>

// The RDS term at the frame rate, locked to the pilot by construction: it
// takes the pilot oscillator's phase of every frame (wtPtr, table entries,
// [0, 80000) a cycle) and nothing else.
//
// Carrier: 57 kHz is the third harmonic of the 19 kHz pilot. The pilot is
// sin φ, φ the table phase of the frame's entry trunc(wtPtr); the carrier is
// sin 3φ = 3·sin φ − 4·sin³ φ, the table's sine at three times that phase,
// computed from the pilot's own entry: in phase with the pilot's third
// harmonic (both rise through zero at the pilot's rising zero crossing), as
// the 38 kHz subcarrier is sin 2φ.
//
// Bit clock: a bit lasts 16 pilot cycles (57000 / 48 = 19000 / 16 = 1187.5
// bit/s); a bit period starts when the phase wraps for the 16th time since
// the last one. Within it, the shaped baseband (BiphaseShaper, two samples
// per pilot cycle, at phases 0 and 40000) is interpolated linearly in the
// phase: the images this leaves lie 38 kHz and more away from the carrier,
// about 60 dB down.
//
// Per frame: one table read, a dozen arithmetic operations, no division and
// no trigonometric call. Phases outside the cycle, and NaN, give a bounded
// result (entries and fractions are clamped).
class RdsSubcarrier {
public:
    static constexpr int pilotCyclesPerBit = 16;
    static constexpr int samplesPerCycle = BiphaseShaper::samplesPerBit / pilotCyclesPerBit;
    static_assert(samplesPerCycle == 2);
    static_assert(stream::pilotFrequency / pilotCyclesPerBit == 1187.5);

    // sineTable: the pilot's table (WaveTableLength entries); must outlive this.
    explicit RdsSubcarrier(const double* sineTable) : sine(sineTable) {}

    // The baseband samples 0…32 of the bit period that starts now.
    void StartPeriod(const double* periodSamples);
    // The RDS term of the frames phases[0…] into out[0…], up to the end of
    // the bit period: returns the frames done, frames itself unless the
    // frame after them starts the next period (StartPeriod, then go on from
    // there).
    int Modulate(const double* phases, int frames, double* out);

private:
    static constexpr double halfCycle = WaveTableLength / samplesPerCycle;

    const double* sine;
    // Per half cycle j of the period, the baseband as a line in the phase:
    // offset[j] + phase · slope[j].
    alignas(64) std::array<double, BiphaseShaper::samplesPerBit> offset{};
    alignas(64) std::array<double, BiphaseShaper::samplesPerBit> slope{};
    double previousPhase = 0.0;
    int cycle = 0;
};
