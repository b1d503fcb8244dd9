// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "measure/WaveFile.h"

// One figure of the quality measurement with the bound it must keep.
struct Measurement {
    std::string quantity;
    std::string signal;
    double value;
    std::string unit;
    int decimals;
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    std::string bound;   // the bound as the table shows it

    bool Within() const { return value >= low && value <= high; }
};

// The measured signal quality of the composite: every figure taken by an
// ideal stereo receiver (StereoDecoder) or from the spectrum (PowerDensity) of
// the rendered standard test signals (StandardTestSignals), over one settled
// second of each.
class QualityReport {
public:
    // The rendered composite of the test signal with this name.
    using Recordings = std::function<WaveFile(const std::string& name)>;

    // The separation an ideal receiver gets from the design's weights (0.45
    // of the sum, 0.46 of the difference): it dematrixes the sum and the
    // difference with equal weights, which leaves (difference − sum) of each
    // channel in the other against (difference + sum) in its own.
    static double WeightLimitedSeparation();

    // The response, in dB against 1 kHz, that the encoder's 16.5 kHz
    // low-pass is designed to have at f, worked out from the design's
    // points, not from the encoder's filter.
    static double DesignedResponse(double f);

    explicit QualityReport(const Recordings& recordings);

    bool WithinBounds() const;
    // A Markdown table: quantity, test signal, measured value, bound.
    std::string Table() const;

    std::vector<Measurement> measurements;

private:
    void MeasurePilot(const WaveFile& silence);
    void MeasureSubcarrier(const WaveFile& left);
    void MeasureSeparation(const WaveFile& recording, const std::string& name, bool fromLeft);
    void MeasureResponse(const WaveFile& sum, const WaveFile& difference);
    void MeasureOccupancy(const WaveFile& recording, const std::string& name, double high);
    void MeasurePeak(const WaveFile& recording, const std::string& name);
};
