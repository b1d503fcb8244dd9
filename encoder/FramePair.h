// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The left and the right sample of one frame side by side, as one vector
// register holds them: the lane-wise blocks (ClipperPair, EmphasisPair), the
// low-pass kernels and the composition work on both channels at once with
// it. Written with the compiler's vector extension, so that the compiler
// picks the instructions for the target (SSE2, or AVX's).
using FramePair = double __attribute__((vector_size(16)));
// A lane-wise comparison's result: all bits set where it holds, none where it
// does not (a NaN compares false).
using FrameMask = std::int64_t __attribute__((vector_size(16)));

constexpr FramePair Both(double x)
{
    return FramePair{x, x};
}

// |x| in each lane, by clearing the sign bits: a NaN stays a NaN.
inline FramePair Magnitude(FramePair x)
{
    constexpr FrameMask signBits = {INT64_MIN, INT64_MIN};
    return reinterpret_cast<FramePair>(reinterpret_cast<FrameMask>(x) & ~signBits);
}

// The larger of a and b in each lane (b where they compare false).
inline FramePair Largest(FramePair a, FramePair b)
{
    return a > b ? a : b;
}
