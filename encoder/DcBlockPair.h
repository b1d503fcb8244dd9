// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "encoder/DcBlock.h"
#include "encoder/FramePair.h"

// The DC block of both channels in step, on a working copy of the two
// filters, which Store hands back: DcBlock::Filter lane by lane, with the
// same results. The two recursions run side by side, so that a frame costs
// one filter's chain of latency instead of two.
class DcBlockPair {
public:
    DcBlockPair(const DcBlock& left, const DcBlock& right)
        : gain{left.gain, right.gain}, a1{left.a1, right.a1}, a2{left.a2, right.a2},
          x1{left.state[0], right.state[0]}, x2{left.state[1], right.state[1]}, y1{left.state[2], right.state[2]},
          y2{left.state[3], right.state[3]}
    {
    }

    //   left, right: frames samples each, filtered in place; finite
    void Filter(double* left, double* right, int frames)
    {
        const FramePair lowest = Both(-DcBlock::inputLimit), highest = Both(DcBlock::inputLimit);
        for (int k = 0; k < frames; ++k) {
            const FramePair x = {left[k], right[k]};
            const FramePair in = x < lowest ? lowest : (highest < x ? highest : x);
            const FramePair y = (gain * ((in - x1) - (x1 - x2)) - a2 * y2) - a1 * y1;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
            left[k] = y[0];
            right[k] = y[1];
        }
    }

    // Hands the filters' state back; their coefficients stay as they are.
    void Store(DcBlock& left, DcBlock& right) const
    {
        left.state = {x1[0], x2[0], y1[0], y2[0]};
        right.state = {x1[1], x2[1], y1[1], y2[1]};
    }

private:
    FramePair gain, a1, a2;
    FramePair x1, x2, y1, y2;
};
