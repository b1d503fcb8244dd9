// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/TDspDe.h"

#include <cstdint>

// Symbol timing of a QAM receiver: a symbol of T = sampleRate *
// cyclesPerSymbol / freq samples is split into callsPerSymbol calls of
// samplesPerCall samples. The user counts samples into position; each
// CaculateNextRightPos moves to the next call, and AdjustByFractionOfCall
// shifts the timing by a fraction of a call, carrying whole calls into
// callIndex. Constant cost per call.
class SymbolTimer {
public:
    // dsp must outlive the timer. Two calls per symbol.
    explicit SymbolTimer(TDspDe* dsp);

    // Call 0 at position 0 with samplesPerCall from dsp's snapshot.
    void RefreshSettings();
    void SetCallsPerSymbol(std::int32_t count);
    // position reduced below samplesPerCall, then the next call.
    void CaculateNextRightPos();
    // position moved back by fraction * samplesPerCall; whole calls beyond
    // either end go into callIndex, leaving position in
    // (-samplesPerCall, samplesPerCall).
    void AdjustByFractionOfCall(double fraction);

    TDspDe* dsp;
    bool atSymbol = true;  // callIndex is 0
    double samplesPerCall = 0.0;
    double position = 0.0;
    std::int32_t callsPerSymbol = 2;
    std::int32_t callIndex = 0;

private:
    void MoveCallIndex(double calls);
};
