// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/DcBlock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "StreamFormat.h"

// Derives the coefficients once from the prewarped corner, then runs each block through the
// recursion from the state the last block left.
DcBlock::DcBlock()
{
    const double k = std::tan(std::numbers::pi * corner / stream::sampleRate);
    const double norm = 1.0 / (1.0 + std::numbers::sqrt2 * k + k * k);
    gain = norm;
    a1 = 2.0 * (k * k - 1.0) * norm;
    a2 = (1.0 - std::numbers::sqrt2 * k + k * k) * norm;
}

void DcBlock::Filter(double* x, int frames)
{
    auto [x1, x2, y1, y2] = state;
    for (int k = 0; k < frames; ++k) {
        // A NaN passes the clamp and would stay in y1 and y2 until Clear, so x must hold none.
        const double in = std::clamp(x[k], -inputLimit, inputLimit);
        const double y = gain * ((in - x1) - (x1 - x2)) - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        x[k] = y;
    }
    state = {x1, x2, y1, y2};
}
