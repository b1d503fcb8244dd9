// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/TDspGen.h"
#include "dsp/TSetEn.h"

#include <cstdint>

// Generator for a QAM modulator: the TDspGen tables and snapshot plus the
// transmitter's count and its share enPercent / 100 * enCount, truncated.
// Costs what a TDspGen costs to build.
class TDspEn : public TDspGen {
public:
    // settings must outlive the object.
    explicit TDspEn(TSetEn* settings);

    // The generator's snapshot again, then the count and the share. Hides
    // TDspGen::ResetSettings.
    void ResetSettings();

    TSetEn* settingsEn;
    std::int32_t enShare = 0;
    std::int32_t enCount = 0;
};
