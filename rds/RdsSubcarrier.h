// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/TDspGen.h"
#include "StreamFormat.h"
#include "rds/BiphaseShaper.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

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
    // there). Frame by frame.
    int Modulate(const double* phases, int frames, double* out) { return ModulateFrames<true>(phases, 0, frames, out); }
    // The baseband alone of the frames Modulate would do, W frames at a
    // time (W a vector of two, four or eight doubles): the term is each
    // frame's baseband times Carrier of its pilot sine, to the last bit.
    // While the phases step as an oscillator's do, the frames of a vector
    // lie in at most three neighbouring half cycles of one bit period
    // (eight frames span 1.4 pilot cycles): one line of the baseband or the
    // next ones, chosen lane by lane. From a vector where they do not (the
    // end of a period, phases out of step, NaN) to the end of the period,
    // the frames go one by one.
    template <class W>
    int BasebandInLanes(const double* phases, int frames, double* baseband);
    // The term from a frame's baseband and its pilot sine sin φ (the table
    // entry of its phase): baseband · sin 3φ.
    static double Carrier(double baseband, double pilot) { return baseband * pilot * (3.0 - 4.0 * pilot * pilot); }
    // The frames' baseband turned into their terms in place, with the
    // pilot sines read from the table as Modulate reads them; W frames at a
    // time.
    template <class W>
    void ApplyCarrier(const double* phases, int frames, double* terms) const;

private:
    static constexpr double halfCycle = WaveTableLength / samplesPerCycle;
    static constexpr double lastEntry = WaveTableLength - 1;

    // Modulate from frame k on, with the phase and cycle so far; the
    // baseband alone without Carried.
    template <bool Carried>
    int ModulateFrames(const double* phases, int k, int frames, double* out);
    static double Entry(double phase) { return std::min(std::max(0.0, phase), lastEntry); }

    const double* sine;
    // Per half cycle j of the period, the baseband as a line in the phase:
    // offset[j] + phase · slope[j]; two lines more, never used, which the
    // vector steps may read.
    static constexpr int lines = BiphaseShaper::samplesPerBit + 2;
    alignas(64) std::array<double, lines> offset{};
    alignas(64) std::array<double, lines> slope{};
    double previousPhase = 0.0;
    int cycle = 0;
};

template <class W>
[[gnu::always_inline]] inline int RdsSubcarrier::BasebandInLanes(const double* phases, int frames, double* out)
{
    constexpr int V = sizeof(W) / sizeof(double);
    static_assert(V == 2 || V == 4 || V == 8);
    constexpr auto lanes = std::make_integer_sequence<int, V>{};
    const W zero = {}, one = zero + 1.0;
    // A NaN phase counts as this many wraps, which ends the vector steps.
    const W notAPhase = zero + 2.0 * pilotCyclesPerBit;
    // The previous vector of phases (its last lane the phase before) and the
    // cycle so far, kept in registers: the cycle as a double, so that no
    // conversion joins the chain from one vector to the next.
    W previous = zero + previousPhase;
    double cycleSoFar = cycle;
    int k = 0;
    for (; k + V <= frames; k += V) {
        W phase;
        std::memcpy(&phase, phases + k, sizeof phase);
        // Each frame's cycle: the cycle so far, plus the wraps (a phase
        // below the one before) up to its lane, summed over shifts of the
        // lanes by 1, 2 and 4. A NaN lane adds more wraps than a period
        // holds: such a vector, as one where the period ends, goes frame by
        // frame, which gives a NaN its own line.
        W wraps;
        [&]<int... t>(std::integer_sequence<int, t...>) __attribute__((always_inline)) {
            const W before = __builtin_shufflevector(previous, phase, (t == 0 ? V - 1 : V + t - 1)...);
            wraps = phase < before ? one : (phase == phase ? zero : notAPhase);
            wraps += __builtin_shufflevector(wraps, zero, (t >= 1 ? t - 1 : V + t)...);
            if constexpr (V > 2)
                wraps += __builtin_shufflevector(wraps, zero, (t >= 2 ? t - 2 : V + t)...);
            if constexpr (V > 4)
                wraps += __builtin_shufflevector(wraps, zero, (t >= 4 ? t - 4 : V + t)...);
        }(lanes);
        const double lastCycle = cycleSoFar + wraps[V - 1];
        if (lastCycle >= pilotCyclesPerBit)
            break;
        W entry = zero < phase ? phase : zero;
        entry = entry < lastEntry ? entry : lastEntry;
        // The lines from the first lane's, rising (the phases do, but for a
        // wrap): while the last lane's is at most two lines on, each lane's
        // is the first's, the next or the one after.
        const W fromFirst = 2.0 * wraps + (entry >= halfCycle ? one : zero);
        const double rise = fromFirst[V - 1] - fromFirst[0];
        if (!(rise <= 2.0))
            break;
        const int first = static_cast<int>(2.0 * cycleSoFar + fromFirst[0]);
        const auto past = fromFirst > fromFirst[0];
        const auto farther = fromFirst > fromFirst[0] + 1.0;
        const W lineOffset =
            farther ? zero + offset[first + 2] : (past ? zero + offset[first + 1] : zero + offset[first]);
        const W lineSlope = farther ? zero + slope[first + 2] : (past ? zero + slope[first + 1] : zero + slope[first]);
        const W baseband = lineOffset + entry * lineSlope;
        std::memcpy(out + k, &baseband, sizeof baseband);
        previous = phase;
        cycleSoFar = lastCycle;
    }
    previousPhase = previous[V - 1];
    cycle = static_cast<int>(cycleSoFar);
    return ModulateFrames<false>(phases, k, frames, out);
}

template <class W>
[[gnu::always_inline]] inline void RdsSubcarrier::ApplyCarrier(const double* phases, int frames, double* terms) const
{
    constexpr int V = sizeof(W) / sizeof(double);
    const W zero = {};
    int k = 0;
    for (; k + V <= frames; k += V) {
        W phase, baseband;
        std::memcpy(&phase, phases + k, sizeof phase);
        std::memcpy(&baseband, terms + k, sizeof baseband);
        W entry = zero < phase ? phase : zero;
        entry = entry < lastEntry ? entry : lastEntry;
        // The sines read one by one and put together in registers.
        double sines[V];
        for (int t = 0; t < V; ++t)
            sines[t] = sine[static_cast<int>(entry[t])];
        W pilot;
        [&]<int... t>(std::integer_sequence<int, t...>) __attribute__((always_inline)) {
            pilot = W{sines[t]...};
        }(std::make_integer_sequence<int, V>{});
        const W term = baseband * pilot * (3.0 - 4.0 * pilot * pilot);
        std::memcpy(terms + k, &term, sizeof term);
    }
    for (; k < frames; ++k)
        terms[k] = Carrier(terms[k], sine[static_cast<int>(Entry(phases[k]))]);
}

// The clamp puts every phase into the cycle, NaN onto 0 (max(0, NaN) is 0),
// before it picks the half cycle, the line and the table entry: whatever
// comes in, the baseband stays between two of the period's samples.
template <bool Carried>
int RdsSubcarrier::ModulateFrames(const double* phases, int k, int frames, double* out)
{
    double previous = previousPhase;
    int c = cycle;
    for (; k < frames; ++k) {
        const double phase = phases[k];
        c += phase < previous ? 1 : 0;
        if (c == pilotCyclesPerBit)
            break;
        previous = phase;
        const double entry = Entry(phase);
        const int j = samplesPerCycle * c + (entry >= halfCycle ? 1 : 0);
        const double baseband = offset[j] + entry * slope[j];
        out[k] = Carried ? Carrier(baseband, sine[static_cast<int>(entry)]) : baseband;
    }
    // The frame that wrapped is counted again after StartPeriod: the period
    // starts with it, at cycle 0.
    if (k < frames)
        c = 0;
    previousPhase = k < frames ? phases[k] : previous;
    cycle = c;
    return k;
}
