// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "encoder/DcBlock.h"
#include "encoder/FramePair.h"

// The DC block of both channels in step, on a working copy of the two
// filters, which Store hands back: DcBlock::Filter lane by lane within
// rounding. The two recursions run side by side, two frames a step: with
// u_k the input's part of output k, the recursion unrolled once gives
//   y_k     = u_k − a2·y_(k−2) − a1·y_(k−1)
//   y_(k+1) = u_(k+1) − a1·u_k + a1·a2·y_(k−2) + (a1² − a2)·y_(k−1)
// so that the chain from one step to the next is one multiplication and
// one addition for two frames of both channels. The peak magnitudes of the
// outputs come along for free (the loop waits for its chain anyway).
class DcBlockPair {
public:
    DcBlockPair(const DcBlock& left, const DcBlock& right)
        : gain{left.gain, right.gain}, a1{left.a1, right.a1}, a2{left.a2, right.a2}, a1a2{a1 * a2},
          a1a1a2{a1 * a1 - a2}, x1{left.state[0], right.state[0]}, x2{left.state[1], right.state[1]},
          y1{left.state[2], right.state[2]}, y2{left.state[3], right.state[3]}
    {
    }

    // Returns the peak magnitudes of the left and the right outputs.
    //   left, right: frames samples each, filtered in place; finite
    FramePair Filter(double* left, double* right, int frames)
    {
        const FramePair lowest = Both(-DcBlock::inputLimit), highest = Both(DcBlock::inputLimit);
        const auto bounded = [&](int k) __attribute__((always_inline)) {
            const FramePair x = {left[k], right[k]};
            return x < lowest ? lowest : (highest < x ? highest : x);
        };
        FramePair peaks = {};
        const auto write = [&](int k, FramePair y) __attribute__((always_inline)) {
            left[k] = y[0];
            right[k] = y[1];
            peaks = Largest(peaks, Magnitude(y));
        };
        int k = 0;
        for (; k + 2 <= frames; k += 2) {
            const FramePair in0 = bounded(k), in1 = bounded(k + 1);
            const FramePair u0 = gain * ((in0 - x1) - (x1 - x2));
            const FramePair u1 = gain * ((in1 - in0) - (in0 - x1));
            const FramePair y0 = (u0 - a2 * y2) - a1 * y1;
            const FramePair y1Next = ((u1 - a1 * u0) + a1a2 * y2) + a1a1a2 * y1;
            x2 = in0;
            x1 = in1;
            y2 = y0;
            y1 = y1Next;
            write(k, y0);
            write(k + 1, y1Next);
        }
        for (; k < frames; ++k) {
            const FramePair in = bounded(k);
            const FramePair y = (gain * ((in - x1) - (x1 - x2)) - a2 * y2) - a1 * y1;
            x2 = x1;
            x1 = in;
            y2 = y1;
            y1 = y;
            write(k, y);
        }
        return peaks;
    }

    // Hands the filters' state back; their coefficients stay as they are.
    void Store(DcBlock& left, DcBlock& right) const
    {
        left.state = {x1[0], x2[0], y1[0], y2[0]};
        right.state = {x1[1], x2[1], y1[1], y2[1]};
    }

private:
    FramePair gain, a1, a2;
    FramePair a1a2, a1a1a2;   // a1·a2, a1² − a2
    FramePair x1, x2, y1, y2;
};
