// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/InputGain.h"

#include <algorithm>
#include <cmath>

// Turns decibels into a linear factor and glides the applied gain towards it: a chunk that finds
// target times share changed starts a ramp, which later chunks carry on.
double InputGain::Factor(double db)
{
    return std::pow(10.0, db / 20.0);
}

void InputGain::Settle(double share)
{
    current = aim = target.load(std::memory_order_relaxed) * share;
    step = 0.0;
    remaining = 0;
}

bool InputGain::Idle(double share) const
{
    return remaining == 0 && current == 1.0 && target.load(std::memory_order_relaxed) * share == 1.0;
}

double InputGain::Apply(double* left, double* right, int frames, double share, double limit)
{
    const double wanted = target.load(std::memory_order_relaxed) * share;
    if (wanted != aim) {
        aim = wanted;
        remaining = rampFrames;
        step = (aim - current) / rampFrames;
    }
    const double first = current;
    int k = 0;
    for (; k < frames && remaining > 0; ++k) {
        // The last step lands on aim itself, so summed rounding cannot defeat Idle's exact
        // comparison with 1.
        current = --remaining == 0 ? aim : current + step;
        left[k] = std::clamp(left[k] * current, -limit, limit);
        right[k] = std::clamp(right[k] * current, -limit, limit);
    }
    const double factor = current;
    for (; k < frames; ++k) {
        left[k] = std::clamp(left[k] * factor, -limit, limit);
        right[k] = std::clamp(right[k] * factor, -limit, limit);
    }
    // A chunk follows one straight ramp at most, so its largest factor lies at an end.
    return std::max(first, current);
}
