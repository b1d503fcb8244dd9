// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "measure/DeviationMeter.h"
#include "monitor/MonitorSecond.h"
#include "measure/PilotTracker.h"
#include "measure/PowerDensity.h"
#include "receiver/RdsDecoder.h"
#include "measure/WelchFrames.h"

// The analyzer's measurements on a composite that never ends, second by
// second:
//
//   composite ─┬─ PilotTracker (1/20 s blocks) ─ present, level, frequency from the second's phase track
//              ├─ DeviationMeter (per second) ─ peak, 99.9th percentile; mean squares of the last 60 s ─ MPX power
//              ├─ WelchFrames ─ PowerDensity (per second) ─ programme power in the L+R and L−R bands
//              └─ RdsDecoder ─ blocks good and expected, PI of each group, PS
//
// State is a few seconds' worth, whatever the run's length. Non-finite
// samples count as silence.
class LiveAnalyzer {
public:
    // rate: samples per second, at least 128000; fullScaleKHz: the
    // deviation of full scale 1.0.
    LiveAnalyzer(int rate, double fullScaleKHz);

    // Feeds the next samples; every second they complete is appended to
    // `seconds`.
    void Add(std::span<const float> composite, std::vector<MonitorSecond>& seconds);

    int Rate() const { return rate; }

private:
    MonitorSecond CloseSecond();
    MonitorSecond::Pilot MeasurePilot() const;

    int rate;
    double fullScaleKHz;
    std::vector<double> samples;   // the current piece, as doubles
    std::int64_t inSecond = 0;     // samples of the current second so far
    std::int64_t secondsDone = 0;

    PilotTracker tracker;
    std::vector<PilotTracker::Estimate> estimates;   // the current second's
    std::unique_ptr<DeviationMeter> deviation;
    std::deque<double> meanSquares;                 // of the last 60 s
    WelchFrames frames;
    std::unique_ptr<PowerDensity> programme;
    receiver::RdsDecoder rds;
    std::optional<std::uint16_t> previousGroupPi;   // block A of the group before, if it had one
    std::optional<std::uint16_t> lastPi;            // confirmed in this second
    std::uint64_t goodBefore = 0;
    std::uint64_t expectedBefore = 0;
    struct BlockSecond {
        std::uint64_t bad, expected;
    };
    std::deque<BlockSecond> blockSeconds;            // of the last 10 s
};
