// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstring>

#include "encoder/Clipper.h"
#include "encoder/FramePair.h"

// Clipper::Update on both samples of a frame at once, with the same
// arithmetic and the same results, but with selects instead of branches: a
// sample either side of the knee or of the table's end takes the same steps,
// and the table is read at an index clamped into it. Which side a sample
// lies on is as hard to predict as the programme, so branches would cost
// more than the few extra operations. Reads the clipper's table in place:
// the clipper must outlive it and keep its table.
class ClipperPair {
public:
    explicit ClipperPair(const Clipper& clipper) : table(clipper.table.data()), knee(Both(clipper.compressionPoint))
    {
    }

    [[gnu::always_inline]] FramePair operator()(FramePair x) const
    {
        constexpr FramePair zero = Both(0.0);
        constexpr FramePair one = Both(1.0);
        constexpr FramePair lastStart = Both(Clipper::tableLength - 2);
        constexpr FramePair end = Both(Clipper::tableLength - 1);
        const FramePair magnitude = Magnitude(x);
        const FramePair t = (magnitude - knee) * Both(Clipper::entriesPerUnit);
        // A NaN compares false and lands on entry 0; its result is chosen below.
        FramePair clamped = t > zero ? t : zero;
        clamped = clamped < lastStart ? clamped : lastStart;
        const int k0 = static_cast<int>(clamped[0]);
        const int k1 = static_cast<int>(clamped[1]);
        FramePair entries0, entries1;
        std::memcpy(&entries0, table + k0, sizeof entries0);
        std::memcpy(&entries1, table + k1, sizeof entries1);
        const FramePair lower = __builtin_shufflevector(entries0, entries1, 0, 2);
        const FramePair upper = __builtin_shufflevector(entries0, entries1, 1, 3);
        const FramePair k = {static_cast<double>(k0), static_cast<double>(k1)};
        const FramePair curve = lower + (t - k) * (upper - lower);
        const FrameMask negative = x < zero;
        const FramePair beyondEnd = negative ? -one : one;
        const FramePair aboveKnee = t < end ? (negative ? -curve : curve) : beyondEnd;
        return magnitude < knee ? x : aboveKnee;
    }

private:
    const double* table;
    FramePair knee;
};
