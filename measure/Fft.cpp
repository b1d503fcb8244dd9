// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/Fft.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <stdexcept>

Fft::Fft(std::size_t size) : size(size)
{
    if (size < 2 || !std::has_single_bit(size))
        throw std::invalid_argument("transform size must be a power of two, at least 2");
    const int bits = std::countr_zero(size);
    for (std::size_t i = 0; i < size; ++i) {
        std::size_t reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1U) << (bits - 1 - b);
        if (i < reversed)
            swaps.emplace_back(i, reversed);
    }
    // Stages of length 2, 4, …, size, each with its length/2 factors in a row.
    twiddles.reserve(size - 1);
    for (std::size_t length = 2; length <= size; length <<= 1) {
        for (std::size_t k = 0; k < length / 2; ++k) {
            const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(length);
            twiddles.emplace_back(std::cos(angle), std::sin(angle));
        }
    }
}

void Fft::Stage(std::complex<double>* x, std::size_t count, std::size_t length) const
{
    // Complex products written out: std::complex's operator* also checks for
    // infinities and NaN, at several times the cost.
    const std::size_t half = length / 2;
    const std::complex<double>* factors = twiddles.data() + half - 1;
    for (std::size_t start = 0; start < count; start += length) {
        std::complex<double>* even = x + start;
        std::complex<double>* odd = even + half;
        for (std::size_t k = 0; k < half; ++k) {
            const double wr = factors[k].real(), wi = factors[k].imag();
            const double or_ = odd[k].real(), oi = odd[k].imag();
            const std::complex<double> product(wr * or_ - wi * oi, wr * oi + wi * or_);
            odd[k] = even[k] - product;
            even[k] += product;
        }
    }
}

void Fft::Forward(std::span<std::complex<double>> x) const
{
    if (x.size() != size)
        throw std::invalid_argument("transform of the wrong size");
    for (const auto& [i, j] : swaps)
        std::swap(x[i], x[j]);
    // The stages up to a block of 16 KB, which stays in the first-level
    // cache, one block after another; then the longer stages over all.
    const std::size_t block = std::min(size, cachedBlock);
    for (std::size_t start = 0; start < size; start += block) {
        for (std::size_t length = 2; length <= block; length <<= 1)
            Stage(x.data() + start, block, length);
    }
    for (std::size_t length = 2 * block; length <= size; length <<= 1)
        Stage(x.data(), size, length);
}
