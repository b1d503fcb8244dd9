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
    int Modulate(const double* phases, int frames, double* out) { return ModulateFrames(phases, 0, frames, out); }
    // Modulate with W frames at a time (W a vector of two or four doubles),
    // the same to the last bit. While the phases step as an oscillator's
    // do, the frames of a vector lie in one or two neighbouring half cycles
    // of one bit period: one line of the baseband or two, chosen lane by
    // lane. From a vector where they do not (the end of a period, phases
    // out of step) to the end of the period, the frames go one by one.
    template <class W>
    int ModulateInLanes(const double* phases, int frames, double* out);

private:
    static constexpr double halfCycle = WaveTableLength / samplesPerCycle;
    static constexpr double lastEntry = WaveTableLength - 1;

    // Modulate from frame k on, with the phase and cycle so far.
    int ModulateFrames(const double* phases, int k, int frames, double* out);

    const double* sine;
    // Per half cycle j of the period, the baseband as a line in the phase:
    // offset[j] + phase · slope[j].
    alignas(64) std::array<double, BiphaseShaper::samplesPerBit> offset{};
    alignas(64) std::array<double, BiphaseShaper::samplesPerBit> slope{};
    double previousPhase = 0.0;
    int cycle = 0;
};

template <class W>
[[gnu::always_inline]] inline int RdsSubcarrier::ModulateInLanes(const double* phases, int frames, double* out)
{
    constexpr int V = sizeof(W) / sizeof(double);
    constexpr int lastLine = BiphaseShaper::samplesPerBit - 1;
    constexpr auto lanes = std::make_integer_sequence<int, V>{};
    const W zero = {}, one = zero + 1.0;
    // The phase and the cycle so far, kept in registers: the cycle as a
    // double, so that no conversion joins the chain from one vector to the
    // next.
    double previous = previousPhase;
    double cycleSoFar = cycle;
    int k = 0;
    for (; k + V <= frames; k += V) {
        W phase;
        std::memcpy(&phase, phases + k, sizeof phase);
        // Each frame's cycle: the cycle so far, plus the wraps (a phase
        // below the one before) up to its lane, summed over shifts of the
        // lanes by 1, 2 and 4.
        W cycles;
        [&]<int... t>(std::integer_sequence<int, t...>) __attribute__((always_inline)) {
            const W before = __builtin_shufflevector(phase, zero + previous, (t == 0 ? V : t - 1)...);
            W wraps = phase < before ? one : zero;
            wraps += __builtin_shufflevector(wraps, zero, (t >= 1 ? t - 1 : V + t)...);
            if constexpr (V > 2)
                wraps += __builtin_shufflevector(wraps, zero, (t >= 2 ? t - 2 : V + t)...);
            if constexpr (V > 4)
                wraps += __builtin_shufflevector(wraps, zero, (t >= 4 ? t - 4 : V + t)...);
            cycles = wraps + cycleSoFar;
        }(lanes);
        if (cycles[V - 1] >= pilotCyclesPerBit)
            break;
        W entry = zero < phase ? phase : zero;
        entry = entry < lastEntry ? entry : lastEntry;
        const W line = 2.0 * cycles + (entry >= halfCycle ? one : zero);
        // One line or two neighbouring ones, rising from lane 0; a NaN phase
        // (its line the first half's) would break the rise unseen, so it
        // sends the vector frame by frame, as the NaN in the sum shows.
        double sum = 0.0;
        for (int t = 0; t < V; ++t)
            sum += phase[t];
        const int first = static_cast<int>(line[0]);
        if (!(line[V - 1] <= first + 1) || sum != sum)
            break;
        const int next = std::min(first + 1, lastLine);
        const auto second = line > first;
        const W baseband = (second ? zero + offset[next] : zero + offset[first]) +
                           entry * (second ? zero + slope[next] : zero + slope[first]);
        // The sines read one by one and put together in registers (a vector
        // read of values just stored one by one would wait for the stores).
        double sines[V];
        for (int t = 0; t < V; ++t)
            sines[t] = sine[static_cast<int>(entry[t])];
        W pilot;
        [&]<int... t>(std::integer_sequence<int, t...>) __attribute__((always_inline)) {
            pilot = W{sines[t]...};
        }(lanes);
        const W term = baseband * pilot * (3.0 - 4.0 * pilot * pilot);
        std::memcpy(out + k, &term, sizeof term);
        previous = phase[V - 1];
        cycleSoFar = cycles[V - 1];
    }
    previousPhase = previous;
    cycle = static_cast<int>(cycleSoFar);
    return ModulateFrames(phases, k, frames, out);
}
