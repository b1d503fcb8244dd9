// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/TDspGen.h"

#include <cmath>
#include <cstddef>

namespace {

// The tables are built from these exact doubles so that every build gives
// the same entries.
constexpr double TwoPi = 6.283185307179586;
constexpr double HalfPi = 1.5707963267948966;
// The arc-cosine table spans [-1, 1] with both ends included.
constexpr double AcosDivisor = WaveTableLength - 1;
constexpr double Sqrt2 = 1.4142135623730951;

}  // namespace

TDspGen::TDspGen(TSetGen* settings)
    : settings(settings),
      sinTable(WaveTableLength),
      cosTable(WaveTableLength),
      acosTable(WaveTableLength)
{
    for (int i = 0; i < WaveTableLength; ++i) {
        sinTable[i] = std::sin(i * TwoPi / WaveTableLength);
    }
    for (int i = 0; i < WaveTableLength; ++i) {
        cosTable[i] = std::sin(i * TwoPi / WaveTableLength + HalfPi);
    }
    for (int i = 0; i < WaveTableLength; ++i) {
        double x = 2.0 * i / AcosDivisor - 1.0;
        if (x > 1.0) {
            x = 1.0;
        } else if (x < -1.0) {
            x = -1.0;
        }
        acosTable[i] = std::acos(x);
    }
    if (settings->constellationSize != 16 && settings->constellationSize != 64) {
        settings->constellationSize = 16;
    }
    ResetSettings();
}

void TDspGen::ResetSettings()
{
    freq = settings->freq;
    sampleRate = settings->sampleRate;
    spareFlag = settings->spareFlag;
    if (settings->constellationSize != constellationSize) {
        constellationSize = settings->constellationSize;
        LoadConstalationMaps();
    }
    rollOff = settings->rollOff;
    cyclesPerSymbol = settings->cyclesPerSymbol;
    rrcTaps = settings->rrcTaps;
    spareA = settings->spareA;
    spareB = settings->spareB;
    spareC = settings->spareC;
}

void TDspGen::LoadConstalationMaps()
{
    // A negative size cannot be a map: it gives an empty one.
    constellation.resize(constellationSize > 0 ? static_cast<std::size_t>(constellationSize) : 0);
    if (constellationSize == 16) {
        LoadSquareMap(4, 0.6666666666666666, 0.455555555);
    } else if (constellationSize == 64) {
        LoadSquareMap(8, 0.2857142857142857, 0.380333951);
    }
}

void TDspGen::SetConstalationSize(std::int32_t size)
{
    if (size == constellationSize) {
        return;
    }
    constellationSize = size;
    LoadConstalationMaps();
}

// levels odd multiples of one step per axis, scaled so that the outermost
// level is 1/sqrt(2) and a corner point has magnitude 1. The low digit of a
// point's index selects the in-phase level, the high digit the quadrature one.
void TDspGen::LoadSquareMap(std::int32_t levels, double levelStep, double constant)
{
    const auto n = static_cast<std::size_t>(levels);
    levelsPerAxis = levels;
    axisLevels.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        axisLevels[i] = (static_cast<double>(i) * levelStep - 1.0) / Sqrt2;
    }
    for (std::size_t k = 0; k < constellation.size(); ++k) {
        constellation[k] = PtComplex{axisLevels[k % n], axisLevels[k / n]};
    }
    mapConstant = constant;
}
