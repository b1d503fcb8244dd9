// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

// The discrete Fourier transform of one fixed power-of-two size, in place:
// X[k] = Σ x[n]·e^(−2πi·k·n/size), radix 2, decimation in time, with the
// bit-reversal order and every stage's twiddle factors worked out once.
// Costs about size/2·log2(size) butterflies per transform.
class Fft {
public:
    // size: a power of two, at least 2.
    explicit Fft(std::size_t size);

    std::size_t Size() const { return size; }
    // x.size() == Size().
    void Forward(std::span<std::complex<double>> x) const;

private:
    static constexpr std::size_t cachedBlock = 1024;

    // One stage of butterflies of this length over count values.
    void Stage(std::complex<double>* x, std::size_t count, std::size_t length) const;

    std::size_t size;
    std::vector<std::pair<std::size_t, std::size_t>> swaps;   // bit-reversal permutation
    std::vector<std::complex<double>> twiddles;               // stage of length L from offset L/2 − 1
};
