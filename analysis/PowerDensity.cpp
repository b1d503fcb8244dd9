/*
 * Estimates how a signal's power is spread over frequency by averaging the spectra of overlapping
 * windowed pieces. The constructor does all the work: it windows each piece, runs it through
 * Transform and adds the scaled squares to power. BandPower and TotalPower afterwards just add up
 * bins, so asking for many bands costs little. Since power has size / 2 + 1 entries, BinWidth can
 * recover the transform size from it.
 */
#include "analysis/PowerDensity.h"

#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace {

// In place, decimation in time: bit-reversed order, then log2(n) passes of
// butterflies.
void Transform(std::vector<std::complex<double>>& x)
{
    const std::size_t n = x.size();
    // j counts in bit-reversed order by carrying from the top bit downwards: for n = 8 it runs 0,
    // 4, 2, 6, 1, 5, 3, 7. The test i < j swaps each pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(x[i], x[j]);
    }
    for (std::size_t length = 2; length <= n; length <<= 1) {
        const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
        for (std::size_t start = 0; start < n; start += length) {
            for (std::size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> twiddle = std::polar(1.0, angle * static_cast<double>(k));
                const std::complex<double> odd = twiddle * x[start + k + length / 2];
                // Written before x[start + k] is changed, because both results need its old value.
                x[start + k + length / 2] = x[start + k] - odd;
                x[start + k] += odd;
            }
        }
    }
}

}

PowerDensity::PowerDensity(std::span<const double> x, double rate, int size)
    : rate(rate), power(static_cast<std::size_t>(size) / 2 + 1, 0.0)
{
    const auto n = static_cast<std::size_t>(size);
    if (size < 2 || !std::has_single_bit(n) || n > x.size())
        throw std::invalid_argument("spectrum size must be a power of two no longer than the signal");

    std::vector<double> window(n);
    // Dividing by n, not n − 1, makes the window periodic, so that copies shifted by n / 2 add up
    // to a constant 1.
    for (std::size_t i = 0; i < n; ++i)
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    const double windowEnergy = std::inner_product(window.begin(), window.end(), window.begin(), 0.0);

    std::vector<std::complex<double>> frame(n);
    int frames = 0;
    // Pieces advance by half their length. Eleven samples with n = 4 give starts 0, 2, 4 and 6;
    // the last sample fills no piece and is left out.
    for (std::size_t start = 0; start + n <= x.size(); start += n / 2, ++frames) {
        for (std::size_t i = 0; i < n; ++i)
            frame[i] = window[i] * x[start + i];
        Transform(frame);
        // Parseval: Σ|X|² = n·Σ(w·x)², and Σ(w·x)² / Σw² estimates the mean
        // square. Bins between DC and Nyquist stand for their mirror too.
        for (std::size_t k = 0; k < power.size(); ++k) {
            const double mirror = (k == 0 || k == n / 2) ? 1.0 : 2.0;
            power[k] += mirror * std::norm(frame[k]) / (static_cast<double>(n) * windowEnergy);
        }
    }
    // The size check guarantees at least one piece, so frames is not 0 here.
    for (double& p : power)
        p /= frames;
}

double PowerDensity::BandPower(double low, double high) const
{
    const double width = BinWidth();
    double sum = 0.0;
    for (std::size_t k = 0; k < power.size(); ++k) {
        const double centre = width * static_cast<double>(k);
        // The upper edge is excluded so that adjoining bands do not count a shared bin twice. A
        // band narrower than BinWidth may contain no centre and yield 0.
        if (centre >= low && centre < high)
            sum += power[k];
    }
    return sum;
}

double PowerDensity::TotalPower() const
{
    return std::accumulate(power.begin(), power.end(), 0.0);
}
