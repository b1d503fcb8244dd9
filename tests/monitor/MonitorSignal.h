// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Composites for the live monitor's tests, from the test RDS transmitter
// (written from the standard, apart from the decoder): pilot, programme
// noise in both channels and a station's PS on 57 kHz. Each is one period
// of a stream that repeats without a seam — 76 groups, a whole number of
// PS cycles, bit cells, samples and pilot cycles — so a test can loop it,
// or switch between two of them at the same position, and only the
// property it changed changes.
namespace monitor_signal {

inline constexpr int rate = 192000;
// 76 groups of 104 bits at 1187.5 bits/s: 6.656 s.
inline constexpr std::size_t periodSamples = 1277952;

struct Recipe {
    bool pilot = true;
    double pilotFrequency = 19000.0;   // other than nominal, the loop has a seam in its pilot
    bool rds = true;
    std::uint16_t pi = 0xC201;
    int strayPiEvery = 0;              // every n-th group carries PI pi + 1 instead; 0: none
    std::string ps = "TARNEX";
    double programmeRms = 0.1;         // each channel; 0: silence
    double scale = 1.0;                // of the whole composite
};

std::vector<double> Period(const Recipe& recipe);

// Periods played one after another, each for its number of seconds; the
// sample at position n of the whole comes from position n of its own
// period (looped), so a switch keeps the stream's place.
struct Segment {
    const std::vector<double>* samples;
    double seconds;
};
std::vector<float> Timeline(const std::vector<Segment>& segments);

}
