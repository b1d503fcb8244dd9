// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

#include "encoder/CompositionWeights.h"

// Composites built here from the formula of the multiplex, with every
// parameter known (tarnex's weights unless a test sets others), for the
// analyzer to find again:
//
//   m = s·(L + R) + p·sin θ + d·sin(2θ + lead)·(L − R) + c·sin 2θ + data(t)·sin 3θ + offset
//
// with θ = 2π·pilotFrequency·t + pilotPhase, L and R each a sum of tones
// plus optional independent Gaussian noise, and data a band-limited random
// waveform of rms dataRms (none by default).
struct Composite {
    struct Tone {
        double frequency;
        double amplitude;
    };

    double rate = 192000.0;
    double seconds = 1.0;
    double sumWeight = weight::sum;
    double differenceWeight = weight::difference;
    double pilotAmplitude = weight::pilot;
    double pilotFrequency = 19000.0;
    double pilotPhase = 0.3;
    double subcarrierLead = 0.0;   // radians
    double carrier = 0.0;
    std::vector<Tone> left = {};
    std::vector<Tone> right = {};
    double noiseRms = 0.0;         // per channel, before the weights
    double dataRms = 0.0;
    double offset = 0.0;           // DC, as a sound card's capture may carry

    std::vector<double> Samples() const;
};
