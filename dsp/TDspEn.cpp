// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/TDspEn.h"

#include <limits>

namespace {

// Truncation toward zero that saturates: a percentage of a count can lie far
// outside int's range.
std::int32_t TruncateSaturating(double value)
{
    constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
    if (value >= Max) {
        return Max;
    }
    if (value <= Min) {
        return Min;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

TDspEn::TDspEn(TSetEn* settings) : TDspGen(settings), settingsEn(settings)
{
    ResetSettings();
}

void TDspEn::ResetSettings()
{
    TDspGen::ResetSettings();
    enCount = settingsEn->enCount;
    enShare = TruncateSaturating(settingsEn->enPercent / 100.0 * enCount);
}
