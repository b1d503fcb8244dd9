// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

#include "dsp/TDspGen.h"
#include "rds/RdsContent.h"

// What the waveform tests share: the pilot oscillator's tables and phases
// as the signal path makes them, a station's content, the plain form of the
// RDS term, and a coherent demodulation back to the coded bits.

// The generator tables of a 19 kHz pilot at the stream's rate (built once).
const TDspGen& PilotTables();
// The pilot phase (wtPtr) of each of frames frames, the oscillator stepped
// before each frame as the path steps it, from startPhase in table entries.
std::vector<double> PilotPhases(int frames, double startPhase = 0.0);

// PI, PS, a RadioText with RT+ tags, PTY, flags, AF, ECC and PTYN, at level.
RdsContent StationContent(double level = 2.0 / 75.0);

// The first count differentially coded bits the generator sends for content.
std::vector<int> CodedBits(const RdsContent& content, int count);

// The RDS term written out as defined, frame by frame and without tables
// beyond the pilot's: bit periods counted from the first frame, 16 phase
// wraps each; the baseband at the two sample points of the frame's half
// pilot cycle summed symbol by symbol from the closed-form shaped biphase
// symbol (Hann window of ±3 bits), scaled so that the worst pattern peaks
// at level, interpolated linearly in the phase; the carrier read from the
// sine table at three times the frame's entry.
std::vector<double> ReferenceRdsTerm(const std::vector<double>& phases, const std::vector<int>& codedBits, double level);

// The coded bits read back from a RDS term: multiplied by the carrier at
// three times the pilot phase, smoothed over 32 frames (nulls at multiples
// of 6 kHz, 114 kHz among them) and compared at a quarter and three quarters
// of each bit period: 1 where the first is the higher. One bit per whole
// period in the frames.
std::vector<int> DemodulateBits(const std::vector<double>& term, const std::vector<double>& phases);
