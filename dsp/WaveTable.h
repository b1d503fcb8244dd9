// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/TDspGen.h"

#include <cstdint>

// Table oscillator on a TDspGen: a phase wtPtr in table entries (one cycle =
// WaveTableLength entries) advanced by freqTest entries per sample, read by
// truncating lookup without interpolation. sin(2 * phase) comes from the same
// table, so a carrier at twice the frequency is locked to the phase by
// construction (pilot and stereo subcarrier).
// Per sample: Advance is an addition and a compare; each lookup is two
// clamps, a truncation or two and one table read. No trigonometric call.
class WaveTable {
public:
    // freqTest = gen->freq · WaveTableLength / gen->sampleRate, phase 0.
    //   gen: the generator, whose tables it reads; must outlive the oscillator
    explicit WaveTable(TDspGen* gen);

    // Recomputes freqTest from the generator's current snapshot (call
    // TDspGen::ResetSettings first), restarts the phase at 0.
    void RefreshSettings();
    // New frequency in Hz at the generator's sample rate; the phase restarts
    // at 0.
    void SetFreq(double frequency);
    void WTsetFreq(std::int32_t frequency);
    double GetFreqTest() const { return freqTest; }

    // One sample step: wtPtr moves by freqTest and wraps once at the end of
    // the cycle. Stays in [0, 80000) while freqTest is below 80000. The wrap
    // is a branch: its pattern repeats with the pilot's period, which the
    // branch predictor learns, and the phase's chain stays one addition
    // (a select would add a compare and a subtraction to every step).
    void Advance()
    {
        wtPtr += freqTest;
        if (wtPtr >= WaveTableLength)
            wtPtr -= WaveTableLength;
    }

    double WTSinValue() const { return gen->sinTable[TableIndex(wtPtr)]; }
    double WTCosValue() const { return gen->cosTable[TableIndex(wtPtr)]; }
    // offset: a fraction of a cycle in [0, 1) ahead of the phase.
    double WTSinValue(double offset) const
    {
        return gen->sinTable[TableIndex(offset * WaveTableLength + wtPtr)];
    }
    double WTCosValue(double offset) const
    {
        return gen->cosTable[TableIndex(offset * WaveTableLength + wtPtr)];
    }
    // sin(2 * phase).
    double WTSin2Value() const { return gen->sinTable[TableIndex(2.0 * wtPtr)]; }
    // WTSinValue() and WTSin2Value() at once, for a pilot and the subcarrier
    // locked to it: the two indices are computed side by side.
    void WTSinAndSin2Value(double& sine, double& sine2) const
    {
        const Indices n = TableIndices(Positions{wtPtr, 2.0 * wtPtr});
        sine = gen->sinTable[n[0]];
        sine2 = gen->sinTable[n[1]];
    }
    // Whether Advance keeps the phase within the cycle, [0, 80000), from now
    // on: it does while the phase starts there and the increment is below one
    // cycle.
    bool StaysInCycle() const
    {
        return wtPtr >= 0.0 && wtPtr < WaveTableLength && freqTest >= 0.0 && freqTest < WaveTableLength;
    }
    // WTSinAndSin2Value for a phase within the cycle, where the clamps of the
    // index computation change nothing and are left out: the indices are
    // ready a few cycles sooner.
    void WTSinAndSin2ValueInCycle(double& sine, double& sine2) const
    {
        const int n = static_cast<int>(wtPtr);
        const int n2 = static_cast<int>(2.0 * wtPtr);
        sine = gen->sinTable[n];
        sine2 = gen->sinTable[n2 - (WaveTableLength & ((LastIndex - n2) >> 31))];
    }

    // Sets the phase to a point of the cycle plus a number of advances. The
    // result is wrapped on its truncated value, so one in (-1, 0) stays
    // negative and reads entry 0.
    //   cyclePosition: in cycles, any value; reduced into [0, 1)
    //   steps: advances of freqTest, any value, negative or fractional
    void SetWTptr(double cyclePosition, double steps);
    // Signed shortest way around the cycle from b to a, in cycles, -0.5 … 0.5:
    // positive when a is ahead; exactly half a cycle apart gives +0.5.
    //   a, b: phases in entries, within one cycle
    static double DistancebetweenWT(double a, double b);

    // Will the next Advance reach the end of the cycle? If so passValue is
    // the fraction of the step beyond it (0 when the step ends on it);
    // otherwise it is minus the distance still missing, in entries.
    bool IfPassesPointNextTime();
    // Will the next Advance pass point (in cycles, [0, 1))? If so passValue
    // is the fraction of the step beyond it (1 when the point is at the
    // phase); otherwise the forward distance to it in entries. A point
    // exactly one step ahead is not passed.
    bool IfPassesPointNextTime(double point);
    // The same with the point given in table entries.
    bool IfPassesPointNextTime_frames(double point);

    double passValue = 0.0;
    double wtPtr = 0.0;
    double freqTest;
    TDspGen* gen;

private:
    static constexpr int LastIndex = WaveTableLength - 1;

    // Two positions, and their two table entries.
    using Positions = double __attribute__((vector_size(16)));
    using Indices = std::int32_t __attribute__((vector_size(8)));

    // The table entry for a position: truncated toward zero, wrapped once
    // when it lies in the next cycle. Positions no caller should produce
    // (below 0, two cycles or more, NaN) are clamped onto a valid entry
    // instead of reading outside the table; the clamp is written so that a
    // NaN compares false and lands on 0. Every position in (-1, 160000) reads
    // the entry plain truncation with one wrap gives. Vector selects and
    // integer masks keep every step free of branches, whose outcome would
    // follow the phase (the wrap of the doubled phase would mispredict half
    // of the time).
    static Indices TableIndices(Positions position)
    {
        constexpr Positions lowest = {0.0, 0.0};
        constexpr Positions highest = {2.0 * WaveTableLength - 1.0, 2.0 * WaveTableLength - 1.0};
        Positions p = position > lowest ? position : lowest;
        p = p < highest ? p : highest;
        const Indices n = __builtin_convertvector(p, Indices);
        // In the next cycle p − 80000 is exact, so its truncation is n − 80000.
        const Indices nextCycle = (LastIndex - n) >> 31;   // all ones when n > LastIndex
        return n - (WaveTableLength & nextCycle);
    }
    static int TableIndex(double position) { return TableIndices(Positions{position, position})[0]; }

    bool PassesForwardDistance(double distance);
};
