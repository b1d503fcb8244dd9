// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/SubcarrierDemodulator.h"

#include <cmath>
#include <complex>

void SubcarrierDemodulator::Demodulate(std::span<const double> x, double doubledPhase, double doubledStep,
                                       std::span<double> inPhase)
{
    // The subcarrier as a phasor turned by one step per sample; it is set
    // afresh on every call, which keeps its rounding error below 1e-12.
    std::complex<double> carrier = std::polar(1.0, doubledPhase);
    const std::complex<double> step = std::polar(1.0, doubledStep);
    // Sums of this call first, then into the totals: an hour's samples
    // added one by one to one total would lose digits.
    double i1 = 0.0, q1 = 0.0, ii = 0.0, qq = 0.0, iq = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double i = 2.0 * x[n] * carrier.imag();
        const double q = 2.0 * x[n] * carrier.real();
        inPhase[n] = i;
        i1 += i;
        q1 += q;
        ii += i * i;
        qq += q * q;
        iq += i * q;
        carrier = {carrier.real() * step.real() - carrier.imag() * step.imag(),
                   carrier.real() * step.imag() + carrier.imag() * step.real()};
    }
    samples += x.size();
    sumI += i1;
    sumQ += q1;
    sumII += ii;
    sumQQ += qq;
    sumIQ += iq;
}

double SubcarrierDemodulator::AxisCos() const
{
    const double meanI = Mean(sumI), meanQ = Mean(sumQ);
    return (Mean(sumII) - meanI * meanI) - (Mean(sumQQ) - meanQ * meanQ);
}

double SubcarrierDemodulator::AxisSin() const
{
    return 2.0 * (Mean(sumIQ) - Mean(sumI) * Mean(sumQ));
}

double SubcarrierDemodulator::Phase() const
{
    return 0.5 * std::atan2(AxisSin(), AxisCos());
}

double SubcarrierDemodulator::DifferenceRms() const
{
    return std::sqrt(std::hypot(AxisCos(), AxisSin()));
}

double SubcarrierDemodulator::ResidualCarrier() const
{
    return std::hypot(Mean(sumI), Mean(sumQ));
}
