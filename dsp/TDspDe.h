// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/TDspGen.h"
#include "dsp/TSetDe.h"

#include <array>
#include <cstdint>

// Generator for a QAM demodulator: the TDspGen tables and snapshot plus a
// snapshot of the receiver's settings and its cleared state. Costs what a
// TDspGen costs to build.
class TDspDe : public TDspGen {
public:
    // settings must outlive the object.
    explicit TDspDe(TSetDe* settings);

    // The generator's snapshot again, then the receiver's values; the state
    // and flags are cleared. Hides TDspGen::ResetSettings.
    void ResetSettings();

    TSetDe* settingsDe;
    std::int32_t deState = 0;
    std::array<bool, 4> deFlags{};
    std::array<std::int32_t, 8> deValues{};
    double deReal = 0.0;
    bool deFlag = false;
    std::uint8_t* deBytesRef;  // the record's deBytes, read in place
    std::int32_t deTailA = 0;
    std::int32_t deTailB = 0;
};
