// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The share of full modulation each part of the composite takes. The path
// composes with these, and the measurements expect them.
namespace weight {

// sum: of L + R, the clipped channels' sum, in stereo.
inline constexpr double sum = 0.45;
// pilot: of the 19 kHz pilot's sine.
inline constexpr double pilot = 0.09;
// difference: of L − R on the 38 kHz subcarrier. Not the sum's 0.45: an
// ideal receiver, which dematrixes with equal weights, keeps (0.46 − 0.45) / 2
// of each channel in the other, a separation of 20·log10(0.91 / 0.01) ≈ 39.2 dB.
inline constexpr double difference = 0.46;
// mono: of L + R in mono, which carries neither pilot nor subcarrier.
inline constexpr double mono = 0.5;

// ceiling: the stereo composite's peak, 0.9 of clipped audio and 0.09 of
// pilot; also the composite's peak with RDS on, in either mode.
inline constexpr double ceiling = 2 * sum + pilot;

// The audio's weights of one composition.
struct Audio {
    double sum;          // sum: of L + R in stereo
    double difference;   // difference: of L − R on the subcarrier
    double mono;         // mono: of L + R in mono
};

// Without RDS: the weights above.
inline constexpr Audio withoutRds = {sum, difference, mono};

// With RDS on, the RDS term (which peaks at its level, 0.01 … 0.10) takes its
// room out of the audio's share, so that audio + pilot + RDS still peak at
// ceiling: in stereo the audio peaks at 0.9 − level (sum and difference
// scaled alike, so the separation stays 39.2 dB) with the pilot at 0.09, in
// mono at 0.99 − level. The default level, 2/75 (±2 kHz of ±75 kHz), costs
// the audio 0.26 dB in stereo and 0.33 dB in mono. Keeping the 0.01 below
// full modulation in both modes leaves rounding no way past ±1.0.
inline constexpr Audio WithRds(double rdsLevel)
{
    const double stereoScale = (2 * sum - rdsLevel) / (2 * sum);
    return {sum * stereoScale, difference * stereoScale, (ceiling - rdsLevel) / 2};
}

}
