// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "measure/DeviationMeter.h"
#include "measure/MpxPower.h"
#include "receiver/RdsReport.h"

// Everything the analyzer found in one composite. Levels are in full scale
// (1.0 = full deviation, fullScaleKHz); frequencies in Hz; times in seconds
// from the first sample. NaN where a figure does not exist (no pilot, no
// difference signal).
struct MpxReport {
    static constexpr double unknown = std::numeric_limits<double>::quiet_NaN();

    // Where the composite came from, as the reader describes it.
    struct Source {
        std::string file;
        std::string format;
        int channels = 1;
        int channel = 1;
    } source;

    double rate = 0.0;
    std::size_t samples = 0;
    double seconds = 0.0;
    std::size_t nonFinite = 0;   // NaN or infinite samples, counted as silence
    double fullScaleKHz = 0.0;

    struct Pilot {
        bool present = false;
        std::int64_t blocks = 0;     // the 1/20 s blocks measured: 0 for a shorter recording
        double presentShare = 0.0;   // of the blocks
        double frequency = unknown;
        double amplitude = 0.0;
    } pilot;

    // The 38 kHz subcarrier against twice the pilot's phase.
    struct Subcarrier {
        bool demodulated = false;    // a pilot to lock to
        bool phaseMeasured = false;  // and a difference signal to measure it on
        double phase = unknown;      // radians the subcarrier leads, (−π/2, π/2]
        double residualCarrier = unknown;   // amplitude of an unsuppressed 38 kHz carrier
    } subcarrier;

    struct Deviation {
        double peak = 0.0;
        double peakTime = 0.0;
        double worstPercentile = 0.0;   // the highest per-second 99.9th percentile
        double worstPercentileTime = 0.0;
        double mean = 0.0;              // DC
        std::vector<DeviationMeter::Second> seconds;
    } deviation;

    MpxPower power;

    // The decoded channels over 20 Hz … 15 kHz, rms: sum M (the composite
    // below 15 kHz), difference S (from the subcarrier), left = M + S,
    // right = M − S.
    struct Stereo {
        double sum = 0.0;
        double difference = unknown;
        double left = unknown;
        double right = unknown;
    } stereo;

    // A tone carried in one decoded channel, and how much of it the other
    // one shows.
    struct Separation {
        bool fromLeft;
        double frequency;
        double level;         // rms in the channel that carries it
        double separation;    // dB
    };
    std::vector<Separation> separations;

    struct DataSubcarrier {
        bool present = false;
        double level = 0.0;   // rms over 57 kHz ± 2.4 kHz
    } dataSubcarrier;
    // What the RDS decoder read from it: station, texts, groups, blocks and
    // their errors, the carrier against three times the pilot.
    receiver::RdsReport rds;

    struct Occupancy {
        std::string band;
        double low;
        double high;
        double power;   // mean square
        double share;   // of the whole composite's
    };
    std::vector<Occupancy> occupancy;

    // The averaged spectrum of the composite, for the picture: the mean
    // square per bin from 0 Hz in steps of binWidth.
    double binWidth = 0.0;
    std::vector<double> spectrum;
    // How many frames it averages: none in a recording shorter than one
    // frame (8192 samples), which leaves every figure from it at zero.
    std::size_t spectrumFrames = 0;
};
