// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "measure/WaveFile.h"

// One standard test signal of the quality measurement: the same tones in
// both channels, each channel with its own amplitude per tone (so a zero
// silences a channel and opposite signs make a pure difference signal), plus
// independent Gaussian noise in each channel. Generated at 48000 samples/s,
// the common rate of playout material, so that the measurement includes the
// renderer's resampling; 1.5 s long, enough for a settled window of one
// second of the composite.
struct TestSignal {
    static constexpr int rate = 48000;
    static constexpr double seconds = 1.5;

    std::string name;
    std::string description;
    std::string renderOptions;
    std::vector<double> frequencies;
    double leftAmplitude = 0.0;
    double rightAmplitude = 0.0;
    double noiseLevel = 0.0;   // rms of each channel's noise

    WaveFile Generate() const;
};

// The signals the measurement renders, in the order of its table.
const std::vector<TestSignal>& StandardTestSignals();
const TestSignal& FindTestSignal(const std::string& name);
