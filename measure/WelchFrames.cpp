// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/WelchFrames.h"

#include <bit>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace {

std::size_t FrameSize(std::size_t size)
{
    if (size < 4 || !std::has_single_bit(size))
        throw std::invalid_argument("frame size must be a power of two, at least 4");
    return size;
}

}

WelchFrames::WelchFrames(std::size_t size)
    : fft(FrameSize(size)),
      window(size),
      pendingA(size),
      pendingB(size),
      frame(size),
      spectrumA(size / 2 + 1),
      spectrumB(size / 2 + 1)
{
    // The periodic window: overlapping by half, the frames weigh every
    // sample alike.
    for (std::size_t i = 0; i < size; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(size));
    scale = 1.0 / (static_cast<double>(size) * std::inner_product(window.begin(), window.end(), window.begin(), 0.0));
    windowSum = std::accumulate(window.begin(), window.end(), 0.0);
    windowFirstBin = 0.0;
    for (std::size_t i = 0; i < size; ++i)
        windowFirstBin += window[i] * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(size));
}

void WelchFrames::WithoutOffset(Spectrum spectrum, std::span<std::complex<double>> out) const
{
    std::copy_n(spectrum.begin(), out.size(), out.begin());
    // Bin 0 holds the offset c times the window's sum; c times the window's
    // transform is what the offset put into each bin.
    const double offset = spectrum[0].real() / windowSum;
    if (!out.empty())
        out[0] = 0.0;
    if (out.size() > 1)
        out[1] -= offset * windowFirstBin;
}

double WelchFrames::BinPower(std::size_t k, std::complex<double> value) const
{
    // Parseval: Σ|X|² = size·Σ(w·x)², and Σ(w·x)² / Σw² estimates the mean
    // square. Bins between DC and Nyquist stand for their mirror too.
    const double mirror = (k == 0 || k == Size() / 2) ? 1.0 : 2.0;
    return mirror * std::norm(value) * scale;
}

void WelchFrames::Transform()
{
    const std::size_t size = Size();
    for (std::size_t i = 0; i < size; ++i)
        frame[i] = {window[i] * pendingA[i], window[i] * pendingB[i]};
    fft.Forward(frame);
    // Z = A + jB with A and B the transforms of real signals, so
    // A[k] = (Z[k] + conj Z[size−k]) / 2 and B[k] = (Z[k] − conj Z[size−k]) / 2j.
    const auto separate = [&](std::size_t k, std::complex<double> z, std::complex<double> mirror) {
        spectrumA[k] = 0.5 * (z + mirror);
        const std::complex<double> d = 0.5 * (z - mirror);
        spectrumB[k] = {d.imag(), -d.real()};
    };
    separate(0, frame[0], std::conj(frame[0]));
    for (std::size_t k = 1; k <= size / 2; ++k)
        separate(k, frame[k], std::conj(frame[size - k]));
}
