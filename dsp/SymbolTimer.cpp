// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/SymbolTimer.h"

#include <cmath>

namespace {

// Positions normally lie less than one call past the end. Beyond this many
// calls (a huge or infinite position, a call length of 0) the position is
// reduced in one step instead of subtracting without end.
constexpr int MaxSubtractions = 64;

}  // namespace

SymbolTimer::SymbolTimer(TDspDe* dsp) : dsp(dsp)
{
    RefreshSettings();
}

void SymbolTimer::RefreshSettings()
{
    callIndex = 0;
    atSymbol = true;
    samplesPerCall = dsp->sampleRate * dsp->cyclesPerSymbol / (callsPerSymbol * dsp->freq);
    position = 0.0;
}

void SymbolTimer::SetCallsPerSymbol(std::int32_t count)
{
    callsPerSymbol = count;
    RefreshSettings();
}

void SymbolTimer::CaculateNextRightPos()
{
    for (int i = 0; position >= samplesPerCall; ++i) {
        if (i == MaxSubtractions) {
            position = std::fmod(position, samplesPerCall);
            break;
        }
        position -= samplesPerCall;
    }
    MoveCallIndex(1.0);
}

void SymbolTimer::AdjustByFractionOfCall(double fraction)
{
    const double shifted = position - samplesPerCall * fraction;
    if (shifted >= samplesPerCall) {
        const double calls = std::floor(shifted / samplesPerCall);
        position = shifted - calls * samplesPerCall;
        MoveCallIndex(calls);
    } else if (shifted <= -samplesPerCall) {
        const double calls = std::floor(-shifted / samplesPerCall);
        position = shifted + calls * samplesPerCall;
        MoveCallIndex(-calls);
    } else {
        position = shifted;
    }
}

// callIndex + calls, reduced into [0, callsPerSymbol). calls is a whole
// number that may lie far outside int's range, so it is reduced as a double
// first (fmod is exact) and nothing can overflow. With fewer than one call
// per symbol every call is a symbol; a non-finite shift leaves the index.
void SymbolTimer::MoveCallIndex(double calls)
{
    if (callsPerSymbol < 1) {
        callIndex = 0;
    } else if (std::isfinite(calls)) {
        const double count = callsPerSymbol;
        double index = std::fmod(std::fmod(calls, count) + callIndex, count);
        if (index < 0.0) {
            index += count;
        }
        callIndex = static_cast<std::int32_t>(index);
    }
    atSymbol = callIndex == 0;
}
