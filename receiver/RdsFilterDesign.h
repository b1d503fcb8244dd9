// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

// Linear-phase FIR designs for the RDS receiver: odd lengths, symmetric
// taps, unit gain at 0 Hz, so that every filter delays by (size − 1) / 2
// samples and leaves the phase of what it passes untouched.
namespace receiver::rdsfilter {

// The bit rate of RDS: 57000 / 48 bits per second.
inline constexpr double bitRate = 57000.0 / 48.0;

// A windowed-sinc low-pass (Kaiser window).
// passEdge: highest frequency passed within the ripple, Hz, 0 < passEdge < stopEdge.
// stopEdge: lowest frequency attenuated by at least attenuation, Hz, stopEdge < rate / 2.
// attenuation: stop-band attenuation, dB, 21 … 120.
std::vector<double> LowPass(double passEdge, double stopEdge, double attenuation, double rate);

// The data-shaping filter of RDS, which transmitter and receiver each apply:
// amplitude cos(π·f·t_d / 4), t_d = 1 / bitRate, up to 2 / t_d (2375 Hz),
// nothing beyond. Through both, a biphase symbol's two impulses
// become raised-cosine pulses that do not disturb each other at half-bit
// spacing. The impulse response decays as 1/t² and is cut at ±spanBits / 2
// bit periods under a Kaiser window.
// spanBits: total length, bit periods, ≥ 2.
std::vector<double> ShapingFilter(double rate, double spanBits);

}
