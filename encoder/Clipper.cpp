// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/Clipper.h"

#include <numbers>

// Limits the knee, which keeps 1 − cp above zero in the division, then tabulates the curve above
// it for Update's interpolation.
void Clipper::SetCompressionPoint(double cp)
{
    if (cp > 0.99)
        cp = 0.99;
    else if (cp < 0.01)
        cp = 0.01;
    compressionPoint = cp;

    table.resize(tableLength);
    const double w = std::numbers::pi / (2.0 * (1.0 - cp));
    for (int i = 0; i < tableLength; ++i)
        table[i] = std::atan(i * entryStep * w) / w + cp;
}
