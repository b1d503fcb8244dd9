// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <span>

// The 38 kHz difference channel of a composite, brought to baseband at
// twice the pilot's phase θ (pilot = A·sin θ): the in-phase part
// I = 2·x·sin 2θ carries the difference signal when the subcarrier is locked
// to the pilot, the quadrature part Q = 2·x·cos 2θ what a subcarrier off that
// phase turns away. Both also hold the rest of the composite shifted by
// 38 kHz, which averages out of the moments kept here but not out of the
// samples: I needs a low-pass (or a spectrum) before it is the difference
// channel. Costs about ten operations per sample.
class SubcarrierDemodulator {
public:
    // Demodulates x into inPhase (as long as x). doubledPhase: 2θ at x[0],
    // radians; doubledStep: its advance per sample.
    void Demodulate(std::span<const double> x, double doubledPhase, double doubledStep, std::span<double> inPhase);

    std::size_t Samples() const { return samples; }

    // A subcarrier sin(2θ + δ)·d leaves d·cos δ in I and d·sin δ in Q, so the
    // principal axis of (I, Q) lies at δ: how far the subcarrier leads twice
    // the pilot's phase, radians in (−π/2, π/2] (a lead of π only swaps left
    // and right). The rest of the composite adds the same variance to I and
    // Q and no covariance, and a residual carrier only a mean: neither turns
    // the axis.
    double Phase() const;
    // The rms of the difference signal d, over its whole band, from the same
    // moments: the length of the principal axis is d's mean square.
    double DifferenceRms() const;
    // Amplitude of a 38 kHz carrier c·sin(2θ + ψ) left in the composite: it
    // shows as the mean (c·cos ψ, c·sin ψ) of (I, Q).
    double ResidualCarrier() const;

private:
    double Mean(double sum) const { return samples > 0 ? sum / static_cast<double>(samples) : 0.0; }
    double AxisCos() const;   // var I − var Q
    double AxisSin() const;   // 2·cov(I, Q)

    std::size_t samples = 0;
    double sumI = 0.0, sumQ = 0.0, sumII = 0.0, sumQQ = 0.0, sumIQ = 0.0;
};
