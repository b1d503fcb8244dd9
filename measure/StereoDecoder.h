// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <span>
#include <vector>

#include "measure/CompositeAnalysis.h"

// An ideal stereo receiver for a recorded composite: it locks to the
// measured pilot, takes the sum channel at baseband and the difference
// channel from the 38 kHz subcarrier at twice the pilot's phase, and
// dematrixes them with equal weights, left = sum + difference and right =
// sum − difference. Tones are phasors amplitude·e^(j·phase) of the sine
// convention of MeasureTone; the window must hold whole cycles of every
// tone (one second of integer-hertz tones does). The decoder keeps its own
// copy of the window. Costs one pass of two multiplications per sample to
// demodulate, and one per sample for each tone asked for.
class StereoDecoder {
public:
    struct Channels {
        std::complex<double> left;
        std::complex<double> right;
    };

    StereoDecoder(std::span<const double> composite, double rate);

    double PilotFrequency() const { return pilotFrequency; }
    composite::Tone Pilot() const { return pilot; }

    // The tone at f in the sum channel, in the subcarrier's in-phase
    // difference channel and in its quadrature.
    std::complex<double> Sum(double f) const;
    std::complex<double> Difference(double f) const;
    std::complex<double> Quadrature(double f) const;

    Channels Decode(double f) const;

    // 20·log10(|wanted| / |other|) for a tone carried in one channel only.
    double SeparationFromLeft(double f) const;
    double SeparationFromRight(double f) const;

    // How far the subcarrier leads twice the pilot's phase, in radians, from
    // a tone at f carried in the left channel only: then sum and difference
    // carry it in phase, and a lead δ turns the difference by δ towards the
    // quadrature.
    double SubcarrierPhase(double f) const;

    // Amplitude of the 38 kHz carrier itself, which a suppressed-carrier
    // subcarrier leaves out.
    double ResidualCarrier() const;

private:
    std::vector<double> signal;
    double rate;
    double pilotFrequency;
    composite::Tone pilot;
    composite::Baseband difference;
};
