// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

// Deterministic programme-like stereo material at the stream's rate: tones of
// different level in each channel and a little noise, interleaved (left,
// right).
//   frames: frames to make, ≥ 0
//   seed: the noise's seed; the same seed gives the same samples
//   level: scale of the tones (the noise stays within ±0.05); at 0.8 the
//          material stays within ±1, at 1.3 its pre-emphasised treble passes
//          the clipper's knee in about 7 % of the samples
std::vector<double> ProgrammeAudio(int frames, unsigned seed, double level = 0.8);
