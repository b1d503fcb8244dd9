// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/TDspGen.h"

#include <vector>

// Root-raised-cosine pulse for a QAM modem's matched filters: rrcTaps taps
// (an odd count is lowered by one, in the generator) at one tap per sample,
// for symbol length T = sampleRate * cyclesPerSymbol / freq samples and
// roll-off beta = rollOff. The centre is tap L/2, so the pulse has one tap
// more before it than after; scaled by 1/sqrt(T), not normalised. Filtered
// by itself the pulse becomes a raised cosine that is zero at every symbol
// instant but its centre. O(L) trigonometric calls per RefreshSettings.
class RootRaisedCosine {
public:
    // gen must outlive the object.
    explicit RootRaisedCosine(TDspGen* gen);

    // Recomputes taps from the generator's snapshot.
    void RefreshSettings();

    TDspGen* gen;
    std::vector<double> taps;
};
