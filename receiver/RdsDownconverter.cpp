// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsDownconverter.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "receiver/RdsFilterDesign.h"

namespace receiver {

namespace {

constexpr double pi = std::numbers::pi;
constexpr int pilotHz = static_cast<int>(stream::pilotFrequency);
constexpr double rdsBandEdge = 2400.0;
// The outputs' rate is the nearest whole fraction of the input's above
// this: about sixteen samples per bit.
constexpr int lowestOutputRate = 19000;
// A composite is full scale at ±1; beyond this a sample is taken as broken.
constexpr double limit = 8.0;
// The recursion of the reference phasor is replaced by its exact value this
// often, well before rounding could build up.
constexpr int exactEvery = 256;

std::complex<double> Phasor(std::int64_t count, int rate)
{
    return std::polar(1.0, -2.0 * pi * static_cast<double>(count) / rate);
}

}

RdsDownconverter::RdsDownconverter(int rate) : rate(rate)
{
    if (rate < minimumRate)
        throw std::invalid_argument("RDS decoding needs a composite of at least 128000 samples per second");
    factor = rate / lowestOutputRate;
    const double outputRate = static_cast<double>(rate) / factor;
    const std::vector<double> h = rdsfilter::LowPass(rdsBandEdge, outputRate - rdsBandEdge, 75.0, rate);
    const std::size_t size = h.size();
    taps.resize(4 * size);
    for (std::size_t k = 0; k < size; ++k) {
        // Tap k meets the sample k steps before the output instant.
        const double lag = static_cast<double>(k);
        const std::complex<double> sub = 2.0 * h[k] * std::polar(1.0, 2.0 * pi * subcarrierFrequency * lag / rate);
        const std::complex<double> pil = 2.0 * h[k] * std::polar(1.0, 2.0 * pi * pilotHz * lag / rate);
        const std::size_t at = 4 * (size - 1 - k);
        taps[at] = sub.real();
        taps[at + 1] = sub.imag();
        taps[at + 2] = pil.real();
        taps[at + 3] = pil.imag();
    }
    window.assign(size - 1 + chunk, 0.0);
    pilotStep = Phasor(static_cast<std::int64_t>(factor) * pilotHz % rate, rate);
}

void RdsDownconverter::AdvanceReference()
{
    pilotCount = (pilotCount + static_cast<std::int64_t>(factor) * pilotHz) % rate;
    if (++outputsSinceExact == exactEvery) {
        outputsSinceExact = 0;
        pilotReference = Phasor(pilotCount, rate);
    } else {
        pilotReference *= pilotStep;
    }
}

void RdsDownconverter::Process(std::span<const double> composite,
                               std::vector<std::complex<double>>& subcarrier,
                               std::vector<std::complex<double>>& pilot)
{
    const std::size_t history = taps.size() / 4 - 1;
    while (!composite.empty()) {
        const std::size_t n = std::min<std::size_t>(composite.size(), chunk);
        for (std::size_t i = 0; i < n; ++i)
            window[history + i] = std::isfinite(composite[i]) ? std::clamp(composite[i], -limit, limit) : 0.0;
        // Output instants in this chunk: untilOutput, then every factor.
        for (auto at = static_cast<std::size_t>(untilOutput); at < n; at += static_cast<std::size_t>(factor)) {
            const double* x = window.data() + at;   // the taps' window ends at sample history + at
            // Two sets of sums, even and odd taps, to keep more additions in flight.
            double even[4] = {0.0, 0.0, 0.0, 0.0}, odd[4] = {0.0, 0.0, 0.0, 0.0};
            const double* t = taps.data();
            std::size_t k = 0;
            for (; k + 1 <= history; k += 2)
                for (std::size_t j = 0; j < 4; ++j) {
                    even[j] += x[k] * t[4 * k + j];
                    odd[j] += x[k + 1] * t[4 * k + 4 + j];
                }
            for (; k <= history; ++k)
                for (std::size_t j = 0; j < 4; ++j)
                    even[j] += x[k] * t[4 * k + j];
            double sum[4];
            for (std::size_t j = 0; j < 4; ++j)
                sum[j] = even[j] + odd[j];
            const std::complex<double> p = pilotReference;
            const std::complex<double> s = p * p * p;
            subcarrier.push_back(s * std::complex<double>(sum[0], sum[1]));
            pilot.push_back(p * std::complex<double>(sum[2], sum[3]));
            AdvanceReference();
            untilOutput = static_cast<std::int64_t>(at) + factor;
        }
        untilOutput -= static_cast<std::int64_t>(n);
        std::copy(window.begin() + static_cast<std::ptrdiff_t>(n), window.begin() + static_cast<std::ptrdiff_t>(n + history),
                  window.begin());
        composite = composite.subspan(n);
    }
}

}
