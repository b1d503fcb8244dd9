// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/TSetGen.h"

#include <cstdint>
#include <vector>

// Entries in one cycle of the generator's tables; every oscillator phase is
// measured in these entries (one entry is 0.0045 degrees).
inline constexpr int WaveTableLength = 80000;

// One QAM constellation point.
struct PtComplex {
    double re{};  // in-phase coordinate
    double im{};  // quadrature coordinate
};

// The generator: one-cycle sine, cosine and arc-cosine tables that let the
// audio path produce carriers without any trigonometric call, a QAM
// constellation map, and a snapshot of its TSetGen record.
// Construction computes 3 x 80000 table entries (about 1.9 MB) once; after
// that the tables are read-only, so keep construction off the audio thread.
class TDspGen {
public:
    // settings must outlive the generator. A constellation size other than
    // 16 or 64 in the record is replaced by 16, in the record as well.
    explicit TDspGen(TSetGen* settings);

    // Takes the snapshot of the record again; the map is rebuilt only when
    // the record's constellation size changed (any size is used as it is).
    void ResetSettings();
    // Rebuilds the map for constellationSize: 16 or 64 points on a square
    // grid whose corners have magnitude 1, row by row from the most negative
    // level; any other size gives that many (0, 0) points.
    void LoadConstalationMaps();
    void SetConstalationSize(std::int32_t size);
    std::int32_t GetConstellationSize() const { return constellationSize; }

    TSetGen* settings;
    std::int32_t constellationSize = -1;
    std::vector<double> axisLevels;
    std::int32_t levelsPerAxis = 0;
    std::vector<PtComplex> constellation;
    double mapConstant = 0.0;
    std::vector<double> sinTable;
    std::vector<double> cosTable;
    std::vector<double> acosTable;
    double freq = 0.0;
    std::int32_t sampleRate = 0;
    bool spareFlag = false;
    double rollOff = 0.0;
    double cyclesPerSymbol = 0.0;
    std::int32_t rrcTaps = 0;
    std::int32_t spareA = 0;
    std::int32_t spareB = 0;
    std::int32_t spareC = 0;

private:
    void LoadSquareMap(std::int32_t levels, double levelStep, double constant);
};
