/*
 * Prepares the tables for one transform size in the constructor and then applies them in place to
 * the caller's values. Forward reorders natural-order input and passes it to ForwardReversed,
 * which runs the radix-2 pass where one is needed and then RadixFour for each stage, from the
 * shortest transforms to the full size. Neither method changes the tables, and the result is not
 * scaled: a block of ones gives size in bin 0.
 */
#include "analysis/Fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// Complex products written out: std::complex's operator* also checks for
// infinities and NaN, at several times the cost.
std::complex<double> Times(std::complex<double> a, std::complex<double> b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

}

Fft::Fft(std::size_t size) : size(size), reversed(size)
{
    if (size < 2 || !std::has_single_bit(size))
        throw std::invalid_argument("transform size must be a power of two, at least 2");
    const int bits = std::countr_zero(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Moves bit b of i to the mirrored place. For size 8, i = 3 (binary 011) becomes 6 (binary
        // 110).
        for (int b = 0; b < bits; ++b)
            reversed[i] |= ((i >> b) & 1U) << (bits - 1 - b);
    }
    // An odd number of bits leaves one factor of two for the radix-2 pass, so the first quarter is
    // then 2. Size 16 gets quarters 1 and 4; size 8 gets just quarter 2; size 2 gets no stage at
    // all.
    for (std::size_t quarter = bits % 2 ? 2 : 1; 4 * quarter <= size; quarter *= 4) {
        // The offset is taken before this stage's factors are appended, so it marks their
        // beginning. Unlike a pointer, it stays valid when twiddles grows.
        stages.push_back({quarter, twiddles.size()});
        const double step = -2.0 * std::numbers::pi / static_cast<double>(4 * quarter);
        for (std::size_t k = 0; k < quarter; ++k) {
            for (int m = 1; m <= 3; ++m)
                twiddles.push_back(std::polar(1.0, step * static_cast<double>(m) * static_cast<double>(k)));
        }
    }
}

void Fft::Forward(std::span<std::complex<double>> x) const
{
    if (x.size() != size)
        throw std::invalid_argument("transform of the wrong size");
    for (std::size_t i = 0; i < size; ++i) {
        // Reversal is its own inverse, so each pair comes up twice in the loop; without the
        // comparison the second swap would undo the first.
        if (i < reversed[i])
            std::swap(x[i], x[reversed[i]]);
    }
    ForwardReversed(x);
}

void Fft::ForwardReversed(std::span<std::complex<double>> x) const
{
    if (x.size() != size)
        throw std::invalid_argument("transform of the wrong size");
    if (std::countr_zero(size) % 2) {
        for (std::size_t n = 0; n < size; n += 2) {
            const std::complex<double> a = x[n], b = x[n + 1];
            x[n] = a + b;
            x[n + 1] = a - b;
        }
    }
    // The stages that fit a cached block, block by block; then the rest.
    std::size_t blocked = 0, block = std::countr_zero(size) % 2 ? 2 : 1;
    // Counts the stages whose whole transform fits in a block and leaves block at the longest of
    // them. Size 4096 has quarters 1 to 1024: the first five run in blocks of 1024 values, the
    // last over all 4096.
    while (blocked < stages.size() && 4 * stages[blocked].quarter <= std::min(size, cachedBlock))
        block = 4 * stages[blocked++].quarter;
    for (std::size_t start = 0; start < size; start += block) {
        for (std::size_t s = 0; s < blocked; ++s)
            RadixFour(x.data() + start, block, stages[s].quarter, twiddles.data() + stages[s].factors);
    }
    for (std::size_t s = blocked; s < stages.size(); ++s)
        RadixFour(x.data(), size, stages[s].quarter, twiddles.data() + stages[s].factors);
}

void Fft::RadixFour(std::complex<double>* x, std::size_t count, std::size_t quarter,
                    const std::complex<double>* factors) const
{
    // In bit-reversed order the four quarters hold the transforms of the
    // samples ≡ 0, 2, 1 and 3 (mod 4) of what becomes one transform.
    for (std::size_t start = 0; start < count; start += 4 * quarter) {
        std::complex<double>* q0 = x + start;
        std::complex<double>* q2 = q0 + quarter;
        std::complex<double>* q1 = q2 + quarter;
        std::complex<double>* q3 = q1 + quarter;
        for (std::size_t k = 0; k < quarter; ++k) {
            const std::complex<double>* w = factors + 3 * k;
            // The second quarter in memory is q2, so it takes w[1] (W^2k), while q1 takes w[0]
            // (W^k). Exchanging the two would mix up the even and odd parts.
            const std::complex<double> a = q0[k], b = Times(w[1], q2[k]), c = Times(w[0], q1[k]), d = Times(w[2], q3[k]);
            const std::complex<double> sum = a + b, difference = a - b, odd = c + d, turned = c - d;
            // Multiplying by −j needs no product: (a + bj)·(−j) = b − aj.
            const std::complex<double> minusJ(turned.imag(), -turned.real());
            q0[k] = sum + odd;
            q1[k] = sum - odd;
            q2[k] = difference + minusJ;
            q3[k] = difference - minusJ;
        }
    }
}
