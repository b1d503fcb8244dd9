#include "encoder/FramePairFilter.h"

#include <cassert>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The last outputs that do not fill a whole step of the vector variants.
void FilterRemainder(const double* window, const double* pairCoefficients, int taps, int begin, int end,
                     double* out)
{
    for (int m = begin; m < end; ++m) {
        double sum = 0.0;
        for (int j = 0; j < taps; ++j)
            sum += pairCoefficients[2 * j + (m & 1)] * window[m + 2 * j];
        out[m] = sum;
    }
}

using Kernel = void (*)(const double*, const double*, int, int, double*);

Kernel Widest()
{
#if defined(__x86_64__)
    if (frame_pair_filter::Avx2Supported())
        return frame_pair_filter::Avx2;
#endif
    return frame_pair_filter::Portable;
}

const Kernel chosen = Widest();

}

namespace frame_pair_filter {

namespace {

using Vec2 = double __attribute__((vector_size(16)));

// One frame of both channels per 128-bit vector, `Vectors` frames per step;
// returns where the steps ended. The window of tap j + 1 for frame k is the
// window of tap j for frame k + 1, so the compiler carries loaded frames over
// from tap to tap (predictive commoning) and loads one new frame per tap.
template <int Vectors>
int PortableSteps(const double* window, const double* pairCoefficients, int taps, int m, int total, double* out)
{
    for (; m + 2 * Vectors <= total; m += 2 * Vectors) {
        Vec2 sum[Vectors] = {};
        for (int j = 0; j < taps; ++j) {
            Vec2 h;
            std::memcpy(&h, pairCoefficients + 2 * j, sizeof h);
            for (int v = 0; v < Vectors; ++v) {
                Vec2 x;
                std::memcpy(&x, window + m + 2 * j + 2 * v, sizeof x);
                sum[v] += h * x;
            }
        }
        std::memcpy(out + m, sum, sizeof sum);
    }
    return m;
}

}

void Portable(const double* window, const double* pairCoefficients, int taps, int frames, double* out)
{
    const int total = 2 * frames;
    int m = PortableSteps<6>(window, pairCoefficients, taps, 0, total, out);
    m = PortableSteps<1>(window, pairCoefficients, taps, m, total, out);
    FilterRemainder(window, pairCoefficients, taps, m, total, out);
}

#if defined(__x86_64__)
bool Avx2Supported()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

namespace {

// Two frames of both channels per 256-bit vector, 2 · `Vectors` frames per
// step; returns where the steps ended. Consecutive taps start 16 bytes apart,
// so every other 32-byte load would straddle a 32-byte boundary and one in
// four a cache line: odd taps read instead from `moved`, the window moved by
// one frame, so that every load is aligned when the window is.
template <int Vectors>
__attribute__((target("avx2,fma"))) int Avx2Steps(const double* window, const double* moved,
                                                  const double* pairCoefficients, int taps, int m, int total,
                                                  double* out)
{
    for (; m + 4 * Vectors <= total; m += 4 * Vectors) {
        __m256d sum[Vectors];
        for (int v = 0; v < Vectors; ++v)
            sum[v] = _mm256_setzero_pd();
        for (int j = 0; j < taps; ++j) {
            const __m256d h = _mm256_broadcast_pd(reinterpret_cast<const __m128d*>(pairCoefficients + 2 * j));
            const double* x = (j % 2 == 0 ? window + 2 * j : moved + 2 * (j - 1)) + m;
            for (int v = 0; v < Vectors; ++v)
                sum[v] = _mm256_fmadd_pd(h, _mm256_loadu_pd(x + 4 * v), sum[v]);
        }
        for (int v = 0; v < Vectors; ++v)
            _mm256_storeu_pd(out + m + 4 * v, sum[v]);
    }
    return m;
}

}

__attribute__((target("avx2,fma"))) void Avx2(const double* window, const double* pairCoefficients, int taps,
                                              int frames, double* out)
{
    assert(frames <= maxFrames && taps <= maxTaps);
    alignas(32) double moved[2 * (maxFrames + maxTaps)];
    std::memcpy(moved, window + 2, sizeof(double) * 2 * (frames + taps - 2));

    const int total = 2 * frames;
    int m = Avx2Steps<12>(window, moved, pairCoefficients, taps, 0, total, out);
    m = Avx2Steps<4>(window, moved, pairCoefficients, taps, m, total, out);
    m = Avx2Steps<1>(window, moved, pairCoefficients, taps, m, total, out);
    FilterRemainder(window, pairCoefficients, taps, m, total, out);
}
#endif

}

void FilterFramePairs(const double* window, const double* pairCoefficients, int taps, int frames,
                      double* out)
{
    chosen(window, pairCoefficients, taps, frames, out);
}
