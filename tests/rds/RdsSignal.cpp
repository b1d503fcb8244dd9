// SPDX-License-Identifier: GPL-3.0-or-later
#include "RdsSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "StreamFormat.h"
#include "dsp/WaveTable.h"
#include "rds/GroupScheduler.h"
#include "rds/RdsBitStream.h"
#include "rds/RdsSettings.h"

namespace {

// Supplies pilot phases, coded bits and a formula-based RDS term, and turns such a term back into
// bits. PilotPhases steps the oscillator and CodedBits runs the scheduler; ReferenceRdsTerm and
// DemodulateBits both take the phases frame by frame. Unwrapped joins these into a running
// position that fixes the bit timing, while the carrier is read from the same phases, so a term
// must be demodulated with the phases it was made with.
constexpr double entriesPerBit = 16.0 * WaveTableLength;

double Response(double x)
{
    const double d = 1.0 - 64.0 * x * x;
    // At x = ±1/8 both numerator and denominator are zero; pi/4 is the limit there.
    return std::fabs(d) < 1e-9 ? std::numbers::pi / 4.0 : std::cos(4.0 * std::numbers::pi * x) / d;
}

// tau counts bit periods from the bit's start. The symbol is a positive pulse at 0.25 minus one at
// 0.75, under a window centred on 0.5.
double WindowedSymbol(double tau)
{
    const double c = tau - 0.5;
    // The window has fallen to zero at this distance, so the cut leaves no step.
    if (std::fabs(c) >= 3.0)
        return 0.0;
    const double w = std::cos(std::numbers::pi * c / 6.0);
    return w * w * (Response(tau - 0.25) - Response(tau - 0.75));
}

// Unwrapped pilot phases, in entries from the start of the first period.
std::vector<double> Unwrapped(const std::vector<double>& phases)
{
    std::vector<double> u(phases.size());
    double cycles = 0.0;
    double previous = 0.0;
    for (std::size_t k = 0; k < phases.size(); ++k) {
        // A falling phase means the table wrapped; this holds while one frame advances by less
        // than a whole table.
        if (phases[k] < previous)
            cycles += 1.0;
        previous = phases[k];
        u[k] = cycles * WaveTableLength + phases[k];
    }
    return u;
}

double ThirdHarmonic(double phase)
{
    // The fraction is dropped before tripling, so the carrier moves in steps of three entries.
    const int entry = static_cast<int>(phase);
    return PilotTables().sinTable[(3 * entry) % WaveTableLength];
}

}

const TDspGen& PilotTables()
{
    // Static like the tables, so that the address passed to them stays valid.
    static TSetGen settings{.freq = stream::pilotFrequency, .sampleRate = stream::sampleRate, .constellationSize = 16};
    static const TDspGen gen(&settings);
    return gen;
}

std::vector<double> PilotPhases(int frames, double startPhase)
{
    WaveTable oscillator(const_cast<TDspGen*>(&PilotTables()));
    oscillator.wtPtr = startPhase;
    std::vector<double> phases(frames);
    for (double& p : phases) {
        // Stepping first makes the first phase startPhase plus one step.
        oscillator.Advance();
        p = oscillator.wtPtr;
    }
    return phases;
}

RdsContent StationContent(double level)
{
    RdsSettings s;
    for (const char* line : {"PI C201", "PS Radio 1", "RT Massive Attack - Teardrop", "RTPLUS ON",
             "RTARTIST Massive Attack", "RTTITLE Teardrop", "PTY 10", "TP ON", "AF 89.1,101.7,104.3", "ECC E0",
             "PTYN Trip-hop"}) {
        EXPECT_FALSE(s.Apply(line)) << line;
    }
    RdsContent c;
    EXPECT_FALSE(s.Build(c));
    c.level = level;
    return c;
}

std::vector<int> CodedBits(const RdsContent& content, int count)
{
    // Nothing is published to either hand-over, so the bits come from the initial content
    // throughout.
    LatestValue<RdsContent> contents;
    LatestValue<programme_clock::Anchor> clock;
    GroupScheduler scheduler(content, contents, clock);
    RdsBitStream bits(scheduler);
    std::vector<int> out(count);
    for (int& b : out)
        b = bits.NextBit();
    return out;
}

std::vector<double> ReferenceRdsTerm(const std::vector<double>& phases, const std::vector<int>& codedBits, double level)
{
    double peak = 0.0;
    for (int m = 0; m <= 32; ++m) {
        double worst = 0.0;
        // Adding magnitudes gives the pattern whose neighbours all push the same way. The symbol
        // spans -2.5 to 3.5 bits, so four neighbours on each side cover it.
        for (int k = -4; k <= 4; ++k)
            worst += std::fabs(WindowedSymbol(m / 32.0 - k));
        peak = std::max(peak, worst);
    }
    const auto baseband = [&](int grid) {
        // grid: sample number, 32 per bit from the start of bit 0.
        const int period = grid / 32;
        double sum = 0.0;
        for (int k = period - 4; k <= period + 4; ++k) {
            // Bits outside the list add nothing, so the term builds up at the start and dies away
            // at the end.
            if (k >= 0 && k < static_cast<int>(codedBits.size()))
                sum += (2.0 * codedBits[k] - 1.0) * WindowedSymbol(grid / 32.0 - k);
        }
        return level * sum / peak;
    };
    const std::vector<double> u = Unwrapped(phases);
    std::vector<double> out(phases.size());
    for (std::size_t k = 0; k < phases.size(); ++k) {
        // Two grid points per pilot cycle: 0.75 cycles is position 1.5, halfway between points 1
        // and 2.
        const double position = u[k] / (WaveTableLength / 2.0);
        const int grid = static_cast<int>(position);
        const double fraction = position - grid;
        const double b = baseband(grid) * (1.0 - fraction) + baseband(grid + 1) * fraction;
        out[k] = b * ThirdHarmonic(phases[k]);
    }
    return out;
}

std::vector<int> DemodulateBits(const std::vector<double>& term, const std::vector<double>& phases)
{
    const int n = static_cast<int>(term.size());
    std::vector<double> mixed(n);
    for (int k = 0; k < n; ++k)
        mixed[k] = term[k] * ThirdHarmonic(phases[k]);
    std::vector<double> smooth(n, 0.0);
    for (int k = 16; k + 16 < n; ++k) {
        double s = 0.0;
        // Left as a sum, since only the comparison of two values matters.
        for (int i = -16; i < 16; ++i)
            s += mixed[k + i];
        smooth[k] = s;
    }
    const std::vector<double> u = Unwrapped(phases);
    std::vector<int> bits;
    int k = 0;
    const auto frameNearest = [&](double bitPosition) {
        const double target = bitPosition * entriesPerBit;
        // k is kept between calls and moves forward only, so positions must be asked for in rising
        // order.
        while (k + 1 < n && u[k + 1] <= target)
            ++k;
        return (k + 1 < n && target - u[k] > u[k + 1] - target) ? k + 1 : k;
    };
    for (int period = 0; (period + 1) * entriesPerBit <= u[n - 1]; ++period) {
        const int first = frameNearest(period + 0.25);
        const int second = frameNearest(period + 0.75);
        // Matches the polarity of the reference, where a 1 has its positive pulse first.
        bits.push_back(smooth[first] > smooth[second] ? 1 : 0);
    }
    return bits;
}
