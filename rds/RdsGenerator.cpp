// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/RdsGenerator.h"

#include <stdexcept>

namespace {

const double* CheckedTable(std::span<const double> sineTable)
{
    if (sineTable.size() != static_cast<std::size_t>(WaveTableLength))
        throw std::invalid_argument("RDS: the sine table must have one cycle of WaveTableLength entries");
    return sineTable.data();
}

}

RdsGenerator::RdsGenerator(std::span<const double> sineTable, const RdsContent& initial)
    : scheduler(initial, contents, clock), bits(scheduler), subcarrier(CheckedTable(sineTable))
{
}

void RdsGenerator::Start()
{
    // Bit 0's period needs the symbols up to `reach` bits after it; none
    // came before it. Made with the first block rather than at construction,
    // so that the first group already sees a clock set in between.
    for (int i = 0; i <= BiphaseShaper::reach; ++i)
        shaper.Push(2.0 * bits.NextBit() - 1.0);
    shaper.Period(scheduler.OnAir().level, periodSamples.data());
    subcarrier.StartPeriod(periodSamples.data());
    started = true;
}

void RdsGenerator::Generate(const double* pilotPhases, int frames, double* out)
{
    ByPeriods(pilotPhases, frames, out, [this](const double* phases, int count, double* terms) {
        return subcarrier.Modulate(phases, count, terms);
    });
}

void RdsGenerator::NextPeriod()
{
    shaper.Push(2.0 * bits.NextBit() - 1.0);
    shaper.Period(scheduler.OnAir().level, periodSamples.data());
    subcarrier.StartPeriod(periodSamples.data());
    onAirBit.store(bits.Position() - 1 - BiphaseShaper::reach, std::memory_order_relaxed);
}
