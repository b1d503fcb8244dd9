// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <utility>

#include "encoder/OverlapSaveFilter.h"
#include "encoder/VectorLanes.h"

// The transforms of OverlapSaveFilter.h as templates of the vector width,
// which each variant instantiates for its instructions (and the tests for
// theirs, so that a width the processor lacks is still checked). The
// helpers take and return vectors of the variants' widths by value; every
// one is inlined into a variant built for that width, so the calling
// convention the compiler warns about (-Wpsabi) is never used.
namespace overlap_save::kernel {

using vector_lanes::lanesOf;
using vector_lanes::Load;
using vector_lanes::Store;

// A vector of complex numbers, one per lane.
template <class Vec>
struct Complex {
    Vec re, im;

    [[gnu::always_inline]] friend Complex operator+(Complex a, Complex b) { return {a.re + b.re, a.im + b.im}; }
    [[gnu::always_inline]] friend Complex operator-(Complex a, Complex b) { return {a.re - b.re, a.im - b.im}; }
    // Lane by lane.
    [[gnu::always_inline]] friend Complex operator*(Complex a, Complex b)
    {
        return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
    }
    // By one number in every lane.
    [[gnu::always_inline]] Complex Times(double wr, double wi) const { return {re * wr - im * wi, re * wi + im * wr}; }
    [[gnu::always_inline]] Complex Conjugate() const { return {re, -im}; }
    // Times −i, or times +i for the inverse.
    template <bool Inverse>
    [[gnu::always_inline]] Complex QuarterTurn() const
    {
        if constexpr (Inverse)
            return {-im, re};
        else
            return {im, -re};
    }
};

// The 4-point transform in place, outputs in natural order; the inverse
// (e^(+2πi…)) gives 4 times the inputs back.
template <bool Inverse, class C>
[[gnu::always_inline]] inline void Dft4(C& a, C& b, C& c, C& d)
{
    const C t0 = a + c, t1 = a - c, t2 = b + d;
    const C t3 = (b - d).template QuarterTurn<Inverse>();
    a = t0 + t2;
    c = t0 - t2;
    b = t1 + t3;
    d = t1 - t3;
}

// The transform of 2, 4 or 8 points across the vectors z, in place, in
// natural order; the inverse gives V times the inputs back.
template <bool Inverse, class C, int V>
[[gnu::always_inline]] inline void Dft(C (&z)[V])
{
    if constexpr (V == 2) {
        const C sum = z[0] + z[1];
        z[1] = z[0] - z[1];
        z[0] = sum;
    } else if constexpr (V == 4) {
        Dft4<Inverse>(z[0], z[1], z[2], z[3]);
    } else {
        static_assert(V == 8);
        // Even and odd points apart, then the halves joined with the
        // factors e^(∓2πi·q/8).
        C even[4] = {z[0], z[2], z[4], z[6]};
        C odd[4] = {z[1], z[3], z[5], z[7]};
        Dft4<Inverse>(even[0], even[1], even[2], even[3]);
        Dft4<Inverse>(odd[0], odd[1], odd[2], odd[3]);
        constexpr double h = std::numbers::sqrt2 / 2;
        constexpr double sign = Inverse ? 1.0 : -1.0;
        odd[1] = odd[1].Times(h, sign * h);
        odd[2] = odd[2].template QuarterTurn<Inverse>();
        odd[3] = odd[3].Times(-h, sign * h);
        for (int q = 0; q < 4; ++q) {
            z[q] = even[q] + odd[q];
            z[q + 4] = even[q] - odd[q];
        }
    }
}

// Shuffle indices that exchange the off-diagonal blocks of size b between
// two rows of a square.
constexpr int BlockSwapUpper(int lanes, int b, int t)
{
    return (t & b) ? lanes + t - b : t;
}
constexpr int BlockSwapLower(int lanes, int b, int t)
{
    return (t & b) ? lanes + t : t + b;
}

// Transposes the square of V vectors of V lanes: block by block, each level
// exchanging the off-diagonal blocks of size b of the rows b apart.
template <class Vec, int b, int... t>
[[gnu::always_inline]] inline void TransposeLevel(Vec* rows, std::integer_sequence<int, t...>)
{
    constexpr int V = lanesOf<Vec>;
    for (int i = 0; i < V; ++i) {
        if (i & b)
            continue;
        const Vec upper = __builtin_shufflevector(rows[i], rows[i + b], BlockSwapUpper(V, b, t)...);
        const Vec lower = __builtin_shufflevector(rows[i], rows[i + b], BlockSwapLower(V, b, t)...);
        rows[i] = upper;
        rows[i + b] = lower;
    }
}

template <class Vec, int b = lanesOf<Vec> / 2>
[[gnu::always_inline]] inline void Transpose(Vec* rows)
{
    TransposeLevel<Vec, b>(rows, std::make_integer_sequence<int, lanesOf<Vec>>{});
    if constexpr (b > 1)
        Transpose<Vec, b / 2>(rows);
}

// One transform's vectors: vector m holds samples V·m … V·m + V − 1, lane l
// sample V·m + l, which is point m of lane l's own transform; the real parts
// from the window's start, the imaginary ones from one hop later.
template <class Vec>
class Transform {
public:
    static constexpr int V = lanesOf<Vec>;
    static constexpr int N = TransformFrames(V);
    static constexpr int M = laneTransform;
    static constexpr int hop = HopFrames(V);

    [[gnu::always_inline]] Transform(const Spectrum& spectrum, Workspace& work) : spectrum(spectrum), re(work.re.data()), im(work.im.data())
    {
    }

    // The forward transform of the window's samples 0 … N − 1 and, as the
    // imaginary parts, of those one hop later, the samples from `valid` on
    // taken as silence, up to the lanes' last stage.
    [[gnu::always_inline]] void ForwardFromWindow(const double* window, int valid)
    {
        ForwardFrom([&](int m) __attribute__((always_inline)) { return Frames(window, m, valid); });
    }

    // The forward transform of two channels at once: the left window's
    // samples 0 … N − 1 as the real parts, the right one's as the imaginary
    // parts, the samples from `valid` on taken as silence. Returns the
    // largest magnitude among the samples read, or infinity if one of them
    // is not finite.
    [[gnu::always_inline]] double ForwardFromChannels(const double* left, const double* right, int valid)
    {
        Vec peaks{}, sums{};
        ForwardFrom([&](int m) __attribute__((always_inline)) {
            const Complex<Vec> x = {Samples(left, V * m, valid), Samples(right, V * m, valid)};
            const Vec a = Magnitude(x.re), b = Magnitude(x.im);
            // A NaN or an infinity leaves the sum so, as no comparison would.
            sums += a + b;
            peaks = peaks < a ? a : peaks;
            peaks = peaks < b ? b : peaks;
            return x;
        });
        double peak = 0.0, sum = 0.0;
        for (int l = 0; l < V; ++l) {
            peak = std::max(peak, peaks[l]);
            sum += sums[l];
        }
        return std::isfinite(sum) ? peak : std::numeric_limits<double>::infinity();
    }

    // The last radix-4 stage (S = 1, whose factors are all 1), then from
    // the lanes' spectra to the whole transform, times the filter's, and
    // back through the same stage to the lanes' spectra; or, for prepare,
    // only to the whole transform, kept as the filter's spectrum over N.
    // One pass over groups of positions that both the stage and the
    // combination fill.
    template <bool Prepare>
    [[gnu::always_inline]] void MultiplyBySpectrum(Spectrum* filterOut = nullptr)
    {
        constexpr int G = V > 4 ? V : 4;
        for (int p0 = 0; p0 < M; p0 += G) {
            Complex<Vec> x[G];
            for (int t = 0; t < G; ++t)
                x[t] = Get(p0 + t);
            for (int b = 0; b < G; b += 4)
                Dft4<false>(x[b], x[b + 1], x[b + 2], x[b + 3]);
            for (int c = 0; c < G; c += V)
                this->template Combine<Prepare>(x + c, p0 + c, filterOut);
            if constexpr (Prepare)
                continue;
            for (int b = 0; b < G; b += 4)
                Dft4<true>(x[b], x[b + 1], x[b + 2], x[b + 3]);
            for (int t = 0; t < G; ++t)
                Put(p0 + t, x[t]);
        }
    }

    // The rest of the inverse of the lanes' transforms, writing the outputs
    // for the window's samples taps − 1 … taps − 2 + frames.
    [[gnu::always_inline]] void InverseToOutput(int frames, double* out)
    {
        InverseTo([&](int m, Complex<Vec> x) __attribute__((always_inline)) { Output(m, x, frames, out); });
    }

    // The same for two channels transformed at once by a filter of
    // history + 1 taps: the real parts are the left channel's outputs for
    // its window's samples history … history + frames − 1, the imaginary
    // parts the right one's.
    [[gnu::always_inline]] void InverseToChannels(int history, int frames, double* left, double* right)
    {
        InverseTo([&](int m, Complex<Vec> x) __attribute__((always_inline)) {
            const int first = V * m - history;
            Keep(x.re, first, frames, left);
            Keep(x.im, first, frames, right);
        });
    }

private:
    // The forward transform up to the lanes' last stage, its first stage
    // taking vector m of the transform from read(m).
    template <class Read>
    [[gnu::always_inline]] void ForwardFrom(Read read)
    {
        for (int j = 0; j < 64; ++j) {
            Complex<Vec> x[4];
            for (int i = 0; i < 4; ++i)
                x[i] = read(j + 64 * i);
            ForwardButterfly<64>(x, j);
            for (int i = 0; i < 4; ++i)
                Put(j + 64 * i, x[i]);
        }
        Stage<16, false>();
        Stage<4, false>();
    }

    // The rest of the inverse, its last stage handing vector m of the
    // result to write(m, x).
    template <class Write>
    [[gnu::always_inline]] void InverseTo(Write write)
    {
        Stage<4, true>();
        Stage<16, true>();
        for (int j = 0; j < 64; ++j) {
            Complex<Vec> x[4];
            for (int i = 0; i < 4; ++i)
                x[i] = Get(j + 64 * i);
            InverseButterfly<64>(x, j);
            for (int i = 0; i < 4; ++i)
                write(j + 64 * i, x[i]);
        }
    }

    // |x| in each lane, by clearing the sign bits: a NaN stays a NaN.
    [[gnu::always_inline]] static Vec Magnitude(Vec x)
    {
        // The comparison of two such vectors gives a vector of 64-bit integers.
        using Bits = decltype(Vec{} < Vec{});
        return reinterpret_cast<Vec>(reinterpret_cast<Bits>(x) & (Bits{} + INT64_MAX));
    }

    [[gnu::always_inline]] Complex<Vec> Get(int m) const { return {Load<Vec>(re + V * m), Load<Vec>(im + V * m)}; }
    [[gnu::always_inline]] void Put(int m, Complex<Vec> x)
    {
        Store(re + V * m, x.re);
        Store(im + V * m, x.im);
    }
    [[gnu::always_inline]] static Complex<Vec> Factor(const std::array<double, maxTransformFrames>& r,
                               const std::array<double, maxTransformFrames>& i, int m)
    {
        return {Load<Vec>(r.data() + V * m), Load<Vec>(i.data() + V * m)};
    }

    // The samples first … first + V − 1 of the window, those from `valid`
    // on silence.
    [[gnu::always_inline]] static Vec Samples(const double* window, int first, int valid)
    {
        if (first + V <= valid)
            return Load<Vec>(window + first);
        Vec x{};
        for (int l = 0; first + l < valid; ++l)
            x[l] = window[first + l];
        return x;
    }

    // Vector m of the transform: the window's samples V·m … as the real
    // parts, those one hop later as the imaginary parts.
    [[gnu::always_inline]] static Complex<Vec> Frames(const double* window, int m, int valid)
    {
        return {Samples(window, V * m, valid), Samples(window, V * m + hop, valid)};
    }

    // The outputs first … first + V − 1 of a chunk of `frames`, those beyond
    // it left out.
    [[gnu::always_inline]] static void Keep(Vec x, int first, int frames, double* out)
    {
        if (first >= 0 && first + V <= frames) {
            Store(out + first, x);
            return;
        }
        for (int l = 0; l < V; ++l) {
            if (first + l >= 0 && first + l < frames)
                out[first + l] = x[l];
        }
    }

    // Vector m of the result: sample V·m + l is the output for window
    // sample V·m + l − (taps − 1), of the first hop in the real parts and of
    // the second in the imaginary parts.
    [[gnu::always_inline]] static void Output(int m, Complex<Vec> x, int frames, double* out)
    {
        const int first = V * m - historyFrames;
        Keep(x.re, first, frames, out);
        Keep(x.im, first + hop, frames, out);
    }

    // The lanes' spectra at positions p0 … p0 + V − 1 to the whole
    // transform: lane l times e^(−2πi·l·k / N), then the transform across
    // the lanes, as vectors once the square is transposed. Then times the
    // filter's spectrum and back, or, for prepare, kept as the filter's.
    template <bool Prepare>
    [[gnu::always_inline]] void Combine(Complex<Vec>* x, int p0, Spectrum* filterOut) const
    {
        Vec zr[V], zi[V];
        for (int t = 0; t < V; ++t) {
            const Complex<Vec> z = x[t] * Factor(spectrum.combineRe, spectrum.combineIm, p0 + t);
            zr[t] = z.re;
            zi[t] = z.im;
        }
        Transpose(zr);
        Transpose(zi);
        Complex<Vec> z[V];
        for (int l = 0; l < V; ++l)
            z[l] = {zr[l], zi[l]};
        Dft<false>(z);
        if constexpr (Prepare) {
            constexpr double scale = 1.0 / N;
            for (int q = 0; q < V; ++q) {
                Store(filterOut->filterRe.data() + V * (p0 + q), z[q].re * scale);
                Store(filterOut->filterIm.data() + V * (p0 + q), z[q].im * scale);
            }
            return;
        }
        for (int q = 0; q < V; ++q)
            z[q] = z[q] * Factor(spectrum.filterRe, spectrum.filterIm, p0 + q);
        Dft<true>(z);
        for (int l = 0; l < V; ++l) {
            zr[l] = z[l].re;
            zi[l] = z[l].im;
        }
        Transpose(zr);
        Transpose(zi);
        for (int t = 0; t < V; ++t)
            x[t] = Complex<Vec>{zr[t], zi[t]} * Factor(spectrum.combineRe, spectrum.combineIm, p0 + t).Conjugate();
    }

    static constexpr int StageOffset(int S) { return S == 64 ? 0 : S == 16 ? 3 * 64 : 3 * (64 + 16); }

    // The radix-4 step of the stage of span S at its position j: the
    // 4-point transform, then the factors e^(−2πi·m·j / 4S) on output m.
    template <int S>
    [[gnu::always_inline]] void ForwardButterfly(Complex<Vec> (&x)[4], int j) const
    {
        Dft4<false>(x[0], x[1], x[2], x[3]);
        if constexpr (S > 1) {
            const int f = StageOffset(S) + 3 * j;
            for (int i = 1; i < 4; ++i)
                x[i] = x[i].Times(spectrum.stageRe[f + i - 1], spectrum.stageIm[f + i - 1]);
        }
    }

    template <int S>
    [[gnu::always_inline]] void InverseButterfly(Complex<Vec> (&x)[4], int j) const
    {
        if constexpr (S > 1) {
            const int f = StageOffset(S) + 3 * j;
            for (int i = 1; i < 4; ++i)
                x[i] = x[i].Times(spectrum.stageRe[f + i - 1], -spectrum.stageIm[f + i - 1]);
        }
        Dft4<true>(x[0], x[1], x[2], x[3]);
    }

    // A whole stage of span S in place, forward or inverse.
    template <int S, bool Inverse>
    [[gnu::always_inline]] void Stage()
    {
        for (int g = 0; g < M; g += 4 * S) {
            for (int j = 0; j < S; ++j) {
                Complex<Vec> x[4];
                for (int i = 0; i < 4; ++i)
                    x[i] = Get(g + j + S * i);
                if constexpr (Inverse)
                    InverseButterfly<S>(x, j);
                else
                    ForwardButterfly<S>(x, j);
                for (int i = 0; i < 4; ++i)
                    Put(g + j + S * i, x[i]);
            }
        }
    }

    const Spectrum& spectrum;
    double* re;
    double* im;
};

// The frequency of the lanes' spectra at position p: the stages leave
// frequency k at the position whose four base-4 digits are k's reversed.
constexpr int FrequencyAt(int p)
{
    int k = 0;
    for (int digit = 0; digit < 4; ++digit, p /= 4)
        k = 4 * k + p % 4;
    return k;
}

// e^(−2πi·numerator/denominator), from the exact fraction of a turn, into
// re and im.
inline void Turn(long numerator, long denominator, double& re, double& im)
{
    const long double angle = -2.0L * std::numbers::pi_v<long double> * static_cast<long double>(numerator) /
                              static_cast<long double>(denominator);
    re = static_cast<double>(std::cos(angle));
    im = static_cast<double>(std::sin(angle));
}

// The fixed factors of the variant of Vec's width.
template <class Vec>
[[gnu::always_inline]] inline void PrepareFactors(Spectrum& spectrum)
{
    constexpr int V = lanesOf<Vec>;
    constexpr int N = TransformFrames(V);
    spectrum.lanes = V;
    int f = 0;
    for (const int S : {64, 16, 4}) {
        for (int j = 0; j < S; ++j) {
            for (int m = 1; m <= 3; ++m, ++f)
                Turn(m * j, 4 * S, spectrum.stageRe[f], spectrum.stageIm[f]);
        }
    }
    for (int p = 0; p < laneTransform; ++p) {
        for (int l = 0; l < V; ++l)
            Turn(static_cast<long>(l) * FrequencyAt(p), N, spectrum.combineRe[V * p + l],
                 spectrum.combineIm[V * p + l]);
    }
}

template <class Vec>
[[gnu::always_inline]] inline void PrepareFor(const double* coefficients, Spectrum& spectrum, Workspace& work)
{
    PrepareFactors<Vec>(spectrum);
    spectrum.taps = taps;
    // The filter as a signal, reversed: the transform convolves, and an
    // output's newest sample must meet the last tap.
    double impulse[taps];
    for (int j = 0; j < taps; ++j)
        impulse[j] = coefficients[taps - 1 - j];
    Transform<Vec> transform(spectrum, work);
    transform.ForwardFromWindow(impulse, taps);
    transform.template MultiplyBySpectrum<true>(&spectrum);
}

// The same for a filter of filterTaps taps, to run on two channels at once.
template <class Vec>
[[gnu::always_inline]] inline void PreparePairedFor(const double* coefficients, int filterTaps, Spectrum& spectrum,
                                                   Workspace& work)
{
    PrepareFactors<Vec>(spectrum);
    spectrum.taps = filterTaps;
    std::array<double, maxTransformFrames> impulse{};
    for (int j = 0; j < filterTaps; ++j)
        impulse[j] = coefficients[filterTaps - 1 - j];
    const std::array<double, maxTransformFrames> silence{};
    Transform<Vec> transform(spectrum, work);
    transform.ForwardFromChannels(impulse.data(), silence.data(), filterTaps);
    transform.template MultiplyBySpectrum<true>(&spectrum);
}

template <class Vec>
[[gnu::always_inline]] inline void RunFor(const double* window, const Spectrum& spectrum, int frames, double* out,
                                          Workspace& work)
{
    Transform<Vec> transform(spectrum, work);
    transform.ForwardFromWindow(window, historyFrames + frames);
    transform.template MultiplyBySpectrum<false>();
    transform.InverseToOutput(frames, out);
}

template <class Vec>
[[gnu::always_inline]] inline double RunPairedFor(const double* left, const double* right, const Spectrum& spectrum,
                                                  int frames, double* outLeft, double* outRight, Workspace& work)
{
    const int history = spectrum.taps - 1;
    Transform<Vec> transform(spectrum, work);
    const double peak = transform.ForwardFromChannels(left, right, history + frames);
    transform.template MultiplyBySpectrum<false>();
    transform.InverseToChannels(history, frames, outLeft, outRight);
    return peak;
}

using Vec2 = double __attribute__((vector_size(16)));
using Vec4 = double __attribute__((vector_size(32)));
using Vec8 = double __attribute__((vector_size(64)));

}
