// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <span>
#include <vector>

namespace receiver {

// A real, symmetric FIR on a complex baseband signal, keeping every
// `decimation`-th output. Output m is the filter's value at input sample
// m·decimation, which stands for the signal (size − 1) / 2 samples earlier.
// Folded: the two samples that meet equal taps are added first, so it costs
// one multiply-add per tap per output kept.
class RdsBasebandFilter {
public:
    // taps: the impulse response, odd length, symmetric; decimation: ≥ 1.
    RdsBasebandFilter(std::vector<double> taps, int decimation);

    int Decimation() const { return decimation; }
    double Delay() const { return 0.5 * static_cast<double>(size - 1); }

    void Process(std::span<const std::complex<double>> input, std::vector<std::complex<double>>& output);

private:
    static constexpr std::size_t chunk = 1024;

    std::size_t size;
    int decimation;
    std::vector<double> halfTaps;     // the first (size + 1) / 2, the middle one last
    std::vector<double> window;       // interleaved re, im: the last size − 1 samples, then the chunk
    std::size_t untilOutput = 0;
};

}
