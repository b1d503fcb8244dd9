// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/StereoDecoder.h"

#include <cmath>

namespace {

// Reads single tones out of a stereo composite as phasors and compares them. The constructor finds
// the pilot and demodulates the difference channel once; each query then measures its tone afresh
// in the stored signal or a demodulated part. As phasors keep the phase, left and right follow per
// tone by adding and subtracting.
std::complex<double> Phasor(std::span<const double> x, double f, double rate)
{
    const composite::Tone tone = composite::MeasureTone(x, f, rate);
    return std::polar(tone.amplitude, tone.phase);
}

double Ratio(std::complex<double> wanted, std::complex<double> other)
{
    return 20.0 * std::log10(std::abs(wanted) / std::abs(other));
}

}

// Each member is computed from earlier ones, so their declaration order in the class must stay as
// it is.
StereoDecoder::StereoDecoder(std::span<const double> composite, double rate)
    : signal(composite.begin(), composite.end()),
      rate(rate),
      pilotFrequency(composite::MeasurePilotFrequency(signal, rate)),
      pilot(composite::MeasureTone(signal, pilotFrequency, rate)),
      difference(composite::DemodulateDifference(signal, pilot, pilotFrequency, rate))
{
}

std::complex<double> StereoDecoder::Sum(double f) const
{
    return Phasor(signal, f, rate);
}

std::complex<double> StereoDecoder::Difference(double f) const
{
    return Phasor(difference.inPhase, f, rate);
}

std::complex<double> StereoDecoder::Quadrature(double f) const
{
    return Phasor(difference.quadrature, f, rate);
}

StereoDecoder::Channels StereoDecoder::Decode(double f) const
{
    const std::complex<double> sum = Sum(f);
    const std::complex<double> diff = Difference(f);
    return {sum + diff, sum - diff};
}

double StereoDecoder::SeparationFromLeft(double f) const
{
    // A sum of 0.5 and a difference of 0.45 in phase give left 0.95 and right 0.05, a ratio of 19
    // or about 25.6 dB.
    const Channels channels = Decode(f);
    return Ratio(channels.left, channels.right);
}

double StereoDecoder::SeparationFromRight(double f) const
{
    const Channels channels = Decode(f);
    return Ratio(channels.right, channels.left);
}

double StereoDecoder::SubcarrierPhase(double f) const
{
    // The difference content d appears as d·cos δ in phase and d·sin δ in
    // quadrature; the sum gives d's own phase, so δ keeps its full range.
    const std::complex<double> reference = std::conj(Sum(f));
    // The conjugate cancels the tone's own phase; the magnitude it brings in scales both arguments
    // alike and leaves the angle unchanged.
    return std::atan2((Quadrature(f) * reference).real(), (Difference(f) * reference).real());
}

double StereoDecoder::ResidualCarrier() const
{
    return composite::MeasureTone(signal, 2.0 * pilotFrequency, rate).amplitude;
}
