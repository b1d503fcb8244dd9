// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsBitSlicer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "receiver/RdsFilterDesign.h"

namespace receiver {

namespace {

constexpr double phaseGain = 0.06;          // per centre, of a quarter bit per unit error
constexpr double rateGain = 0.0008;
constexpr double rateRange = 0.005;         // the clock may run this far from 1187.5 Hz
constexpr double powerSmoothing = 1.0 / 64.0;
constexpr double pairSmoothing = 1.0 / 32.0;
constexpr double pairSwitch = 1.3;          // the other pairing wins by this factor

}

RdsBitSlicer::RdsBitSlicer(double rate)
    : nominalQuarter(rate / rdsfilter::bitRate / 4.0), quarter(nominalQuarter), next(2.0)
{
    if (nominalQuarter < 1.0)
        throw std::invalid_argument("bit slicer needs at least four samples per bit");
}

double RdsBitSlicer::Interpolated(double position) const
{
    // Lagrange through the samples at ⌊position⌋ − 1 … ⌊position⌋ + 2.
    const double base = std::floor(position);
    const double mu = position - base;
    const auto i = static_cast<std::int64_t>(base);
    const auto at = [this](std::int64_t n) { return history[static_cast<std::size_t>(n) % history.size()]; };
    const double cm1 = -mu * (mu - 1.0) * (mu - 2.0) / 6.0;
    const double c0 = (mu + 1.0) * (mu - 1.0) * (mu - 2.0) / 2.0;
    const double c1 = -(mu + 1.0) * mu * (mu - 2.0) / 2.0;
    const double c2 = (mu + 1.0) * mu * (mu - 1.0) / 6.0;
    return cm1 * at(i - 1) + c0 * at(i) + c1 * at(i + 1) + c2 * at(i + 2);
}

std::optional<RdsBitSlicer::Bit> RdsBitSlicer::Push(double sample)
{
    history[static_cast<std::size_t>(count) % history.size()] = sample;
    ++count;
    std::optional<Bit> bit;
    // A reading at p needs the samples up to ⌊p⌋ + 2.
    while (next + 3.0 <= static_cast<double>(count)) {
        const double position = next;
        const double value = Interpolated(position);
        next += quarter;
        if (quarters++ % 2 == 0)
            between = value;
        else if (std::optional<Bit> decided = Centre(value, position))
            bit = decided;
    }
    return bit;
}

std::optional<RdsBitSlicer::Bit> RdsBitSlicer::Centre(double value, double position)
{
    const std::uint64_t index = centres++;
    std::optional<Bit> bit;
    if (index == 0) {
        power = value * value;
    } else {
        power += (value * value - power) * powerSmoothing;
        if (power > 0.0) {
            // Gardner: on a rising edge read late, the reading between is
            // already positive.
            const double late = std::clamp(between * (value - previousCentre) / power, -1.0, 1.0);
            next -= phaseGain * late * quarter;
            quarter = std::clamp(quarter - rateGain * late * quarter, nominalQuarter * (1.0 - rateRange),
                                 nominalQuarter * (1.0 + rateRange));
        }
        // The pair ending here starts at an even or an odd centre.
        const std::uint64_t parity = index % 2;
        const double difference = previousCentre - value;
        pairScore[parity] += (std::abs(difference) - pairScore[parity]) * pairSmoothing;
        if (parity == pairing) {
            const bool sign = difference > 0.0;
            bit = Bit{sign != previousSign, previousPosition};
            previousSign = sign;
        }
        if (pairScore[1 - pairing] > pairSwitch * pairScore[pairing])
            pairing = 1 - pairing;
    }
    previousCentre = value;
    previousPosition = position;
    return bit;
}

}
