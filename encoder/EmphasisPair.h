// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "encoder/FramePair.h"
#include "encoder/PreEmphasis.h"

// The pre-emphasis of both channels in step, on a working copy of the two
// filters, which Store hands back. Update is PreEmphasis::Update lane by
// lane, with the same results. UpdateFour filters four frames with the
// recursion unrolled: with u_k = a0·x_k + a1·x_(k−1) and
// v_k = u_k + b1·v_(k−1) (v_0 = u_0) taken from the input alone, the outputs
// are y_k = v_k + b1^(k+1)·y, so that the chain from one group to the next is
// one multiply and one add: a quarter of the latency per frame, within
// rounding of the plain recursion.
class EmphasisPair {
public:
    EmphasisPair(const PreEmphasis& left, const PreEmphasis& right)
        : a0{left.a0, right.a0}, a1{left.a1, right.a1}, b1{left.b1, right.b1},
          b1Power{b1 * b1, b1 * b1 * b1, b1 * b1 * b1 * b1}, y1{left.y1, right.y1}, x1{left.x1, right.x1}
    {
    }

    [[gnu::always_inline]] FramePair Update(FramePair x)
    {
        const FramePair y = a0 * x + a1 * x1 + b1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    // x: four consecutive frames, filtered in place.
    [[gnu::always_inline]] void UpdateFour(FramePair (&x)[4])
    {
        const FramePair v0 = a0 * x[0] + a1 * x1;
        const FramePair v1 = (a0 * x[1] + a1 * x[0]) + b1 * v0;
        const FramePair v2 = (a0 * x[2] + a1 * x[1]) + b1 * v1;
        const FramePair v3 = (a0 * x[3] + a1 * x[2]) + b1 * v2;
        x1 = x[3];
        x[0] = v0 + b1 * y1;
        x[1] = v1 + b1Power[0] * y1;
        x[2] = v2 + b1Power[1] * y1;
        x[3] = v3 + b1Power[2] * y1;
        y1 = x[3];
    }

    // Hands the filters' state back; their coefficients stay as they are.
    void Store(PreEmphasis& left, PreEmphasis& right) const
    {
        left.y1 = y1[0];
        left.x1 = x1[0];
        right.y1 = y1[1];
        right.x1 = x1[1];
    }

private:
    FramePair a0, a1, b1;
    FramePair b1Power[3];   // b1², b1³, b1⁴
    FramePair y1, x1;
};
