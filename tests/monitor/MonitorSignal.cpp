// SPDX-License-Identifier: GPL-3.0-or-later
#include "MonitorSignal.h"

#include <cmath>

#include "RdsTestSignal.h"

namespace monitor_signal {

namespace {

// The count carries a factor 19 (76 = 4 × 19) to cancel the one in 2375 (19 × 125), so that a
// period at 1187.5 bit/s can end on a whole sample; another count has to pass both asserts.
constexpr int groupsPerPeriod = 76;
static_assert(groupsPerPeriod % 4 == 0, "whole PS cycles");
static_assert(static_cast<std::size_t>(groupsPerPeriod) * rdstest::groupBits * rate * 2 ==
              periodSamples * 2375, "whole samples per period");

}

std::vector<double> Period(const Recipe& recipe)
{
    const rdstest::Station station{recipe.pi, 10, true};
    // Padding before the cut gives exactly eight characters: "STUDIO" gains two spaces, a longer
    // name loses its tail.
    const std::vector<rdstest::Group> ps = rdstest::PsGroups(station, (recipe.ps + "        ").substr(0, 8));
    // Three periods, of which the middle one is kept: its symbols' tails
    // and its filters' edges come from the periods around it.
    std::vector<rdstest::Group> groups;
    // The cast wraps a PI of 0xFFFF to 0.
    const rdstest::Station stray{static_cast<std::uint16_t>(recipe.pi + 1), 10, true};
    const std::vector<rdstest::Group> strayPs = rdstest::PsGroups(stray, (recipe.ps + "        ").substr(0, 8));
    for (int g = 0; g < 3 * groupsPerPeriod; ++g) {
        // Counted from the first of the three periods, not the kept one: with 10, the kept period,
        // which starts at group 76, has strays at its own groups 4, 14 and so on to 74. Zero or
        // less means none, and also keeps the modulo from dividing by zero.
        const bool isStray = recipe.strayPiEvery > 0 && g % recipe.strayPiEvery == 0;
        groups.push_back((isStray ? strayPs : ps)[static_cast<std::size_t>(g) % ps.size()]);
    }
    rdstest::Modulation modulation;
    modulation.rate = rate;
    modulation.pilot = recipe.pilot ? 0.09 : 0.0;
    modulation.pilotFrequency = recipe.pilotFrequency;
    modulation.pilotPhase = 0.0;
    modulation.injection = recipe.rds ? 0.027 : 0.0;
    modulation.start = 0.0;
    modulation.programme.rms = recipe.programmeRms;
    const rdstest::Composite composite = rdstest::Modulate(rdstest::Bits(groups), modulation);
    std::vector<double> period(composite.samples.begin() + static_cast<std::ptrdiff_t>(periodSamples),
                               composite.samples.begin() + static_cast<std::ptrdiff_t>(2 * periodSamples));
    // Scales the finished composite, so pilot and RDS grow with the programme: 1.6 takes the pilot
    // from 0.09 to 0.144.
    for (double& x : period)
        x *= recipe.scale;
    return period;
}

std::vector<float> Timeline(const std::vector<Segment>& segments)
{
    std::vector<float> samples;
    for (const Segment& segment : segments) {
        const auto count = static_cast<std::size_t>(std::llround(segment.seconds * rate));
        for (std::size_t n = 0; n < count; ++n) {
            // The position counts from the start of the timeline, not of the segment, so a switch
            // between periods carries on at the same point of the loop instead of jumping back to
            // its first sample. Each segment's samples must therefore hold at least periodSamples
            // values, however short the segment.
            const std::size_t at = samples.size();
            samples.push_back(static_cast<float>((*segment.samples)[at % periodSamples]));
        }
    }
    return samples;
}

}
