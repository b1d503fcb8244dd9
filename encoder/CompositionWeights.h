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

}
