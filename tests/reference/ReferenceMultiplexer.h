// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <vector>

#include "dsp/WaveTable.h"
#include "encoder/Clipper.h"
#include "encoder/PreEmphasis.h"
#include "encoder/Signal.h"
#include "rds/RdsGenerator.h"

class Multiplexer;

// The multiplex algorithm written out literally, one frame after another: push
// into each history, one dot product per channel (a linear loop over the
// storage, or std::inner_product over the circular iterator while the window
// wraps), then gain, pre-emphasis, clipper, oscillator, composition, the
// RDS term and levels. It is the oracle the encoder's block-wise path is held
// to, and is slow on purpose. The composition's weights, with RDS and
// without, are its own, computed from their definition, so that a wrong
// weight in the path shows.
class ReferenceMultiplexer {
public:
    // Starts from a copy of the process-wide histories and filters and of
    // the path's oscillator, filters, clipper and levels.
    explicit ReferenceMultiplexer(const Multiplexer& path);

    void Update(const double* in, double* out, int n, bool stereo);
    void SetTc(PreEmphasis::TimeConstant tc);
    // The steeper low-pass after the 16.5 kHz one, as a plain dot product
    // over histories of its own that start silent.
    void SetSteepLowPass(const std::vector<double>& coefficients);
    // RDS as the path sends it: a generator of its own, started with the
    // same content at the next frame, asked for one frame at a time.
    void SetUpRds(const RdsContent& content);
    // The content from the next group on (the level stays the set-up's).
    void PublishRds(const RdsContent& content);

    Signal<double> leftHistory;
    Signal<double> rightHistory;
    std::vector<double> leftCoefficients;
    std::vector<double> rightCoefficients;
    WaveTable waveTable;
    PreEmphasis emphasisLeft;
    PreEmphasis emphasisRight;
    Clipper clipper;
    double signalStats[3];
    double peak[3];
    int peakFrames;
    std::vector<double> steepCoefficients;
    std::unique_ptr<Signal<double>> steepLeft, steepRight;
    std::unique_ptr<RdsGenerator> rds;
    RdsContent rdsContent;
    double rdsLevel = 0.0;

private:
    static double LowPass(const Signal<double>& history, const std::vector<double>& h);
};
