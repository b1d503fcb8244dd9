#include "encoder/FramePairFilter.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "encoder/FramePair.h"

namespace {

using namespace frame_pair_filter;

// The last variant in the list that the processor supports; the portable one
// always is.
Kernel Widest()
{
    Kernel widest = Portable;
    for (const Variant& variant : variants)
        if (variant.supported())
            widest = variant.run;
    return widest;
}

const Kernel chosen = Widest();

// One frame of both channels (FramePair), or two frames of both channels.
// Written with the compiler's vector extension, the same kernel becomes SSE2
// code in the portable variant and AVX2 code with fused multiply-adds in the
// other.
using Vec4 = double __attribute__((vector_size(32)));

template <class Vec>
constexpr int framesPerVector = sizeof(Vec) / (2 * sizeof(double));

// Adds the folded taps j = Parity, Parity + P, …, centre (P frames per
// vector) to the sums of `Vectors` consecutive output vectors that begin at
// frame `first`. At step s, output vector v meets the front sample vector
// front + 2P·(v + s) and the back one back + 2P·(v − s): the front vectors of
// one step are those of the next moved by one place, and so are the back
// ones the other way, so each step loads one new vector at each end and
// passes the rest on in registers. Unrolled, the passing-on costs nothing;
// rolled, it costs register moves.
template <class Vec, int Vectors, bool Unrolled, int Parity>
[[gnu::always_inline]] inline void AddFoldedTaps(const double* window, const double* folded, int first, Vec* sum)
{
    constexpr int P = framesPerVector<Vec>;
    constexpr int stride = 2 * P;
    constexpr int steps = (centre - Parity) / P + 1;
    const double* front = window + 2 * (first + Parity);
    const double* back = window + 2 * (first + taps - 1 - Parity);

    Vec fronts[Vectors];
    Vec backs[Vectors];
#pragma GCC unroll 16
    for (int v = 0; v < Vectors; ++v) {
        std::memcpy(&fronts[v], front + stride * v, sizeof(Vec));
        std::memcpy(&backs[v], back + stride * v, sizeof(Vec));
    }
    const auto step = [&](int s) __attribute__((always_inline)) {
        Vec h;
        std::memcpy(&h, folded + 4 * (Parity + P * s), sizeof h);
#pragma GCC unroll 16
        for (int v = 0; v < Vectors; ++v)
            sum[v] += h * (fronts[v] + backs[v]);
#pragma GCC unroll 16
        for (int v = 0; v + 1 < Vectors; ++v)
            fronts[v] = fronts[v + 1];
        std::memcpy(&fronts[Vectors - 1], front + stride * (Vectors + s), sizeof(Vec));
#pragma GCC unroll 16
        for (int v = Vectors - 1; v > 0; --v)
            backs[v] = backs[v - 1];
        std::memcpy(&backs[0], back - stride * (s + 1), sizeof(Vec));
    };
    if constexpr (Unrolled) {
        [&]<int... s>(std::integer_sequence<int, s...>) __attribute__((always_inline)) {
            (step(s), ...);
        }(std::make_integer_sequence<int, steps>{});
    } else {
        for (int s = 0; s < steps; ++s)
            step(s);
    }
}

// Whole groups of `Vectors` output vectors from frame `first` on; returns
// where the groups ended. Taps of even and odd distance from the centre come
// from vectors that start on whole pairs of frames and on the frames between.
template <class Vec, int Vectors, bool Unrolled>
[[gnu::always_inline]] inline int FilterGroups(const double* window, const double* folded, int first, int frames,
                                               double* out)
{
    constexpr int P = framesPerVector<Vec>;
    for (; first + P * Vectors <= frames; first += P * Vectors) {
        Vec sum[Vectors] = {};
        AddFoldedTaps<Vec, Vectors, Unrolled, 0>(window, folded, first, sum);
        if constexpr (P == 2)
            AddFoldedTaps<Vec, Vectors, Unrolled, 1>(window, folded, first, sum);
        std::memcpy(out + 2 * first, sum, sizeof sum);
    }
    return first;
}

}

namespace frame_pair_filter {

void FoldCoefficients(const double* left, const double* right, double* folded)
{
    for (int j = 0; j < foldedTaps; ++j) {
        assert(left[j] == left[taps - 1 - j] && right[j] == right[taps - 1 - j]);
        const double scale = j == centre ? 0.5 : 1.0;
        folded[4 * j] = folded[4 * j + 2] = scale * left[j];
        folded[4 * j + 1] = folded[4 * j + 3] = scale * right[j];
    }
}

// Five sums of one frame each keep the two add pipes of current x86 cores
// busy without running out of the sixteen SSE registers.
void Portable(const double* window, const double* foldedCoefficients, int frames, double* out)
{
    const int first = FilterGroups<FramePair, 5, false>(window, foldedCoefficients, 0, frames, out);
    FilterGroups<FramePair, 1, false>(window, foldedCoefficients, first, frames, out);
}

#if defined(__x86_64__)
bool Avx2Supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Six sums of two frames each: enough independent chains to cover the
// multiply-add latency, with the window vectors of both ends in the rest of
// the sixteen registers.
__attribute__((target("avx2,fma"))) void Avx2(const double* window, const double* foldedCoefficients, int frames,
                                              double* out)
{
    int first = FilterGroups<Vec4, 6, true>(window, foldedCoefficients, 0, frames, out);
    first = FilterGroups<Vec4, 1, false>(window, foldedCoefficients, first, frames, out);
    FilterGroups<FramePair, 1, false>(window, foldedCoefficients, first, frames, out);
}
#endif

}

void FilterFramePairs(const double* window, const double* foldedCoefficients, int frames, double* out)
{
    chosen(window, foldedCoefficients, frames, out);
}
