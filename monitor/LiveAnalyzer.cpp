// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/LiveAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "StreamFormat.h"
#include "measure/MpxBands.h"
#include "measure/MpxPower.h"

namespace {

// Cuts a stream of composite samples into whole seconds and closes each with one MonitorSecond.
// Add gives the same cleaned samples to the pilot tracker, the deviation meter, the frames behind
// the programme power and the RDS decoder, then calls CloseSecond once a full second has gone in.
// The deviation meter, programme density and pilot estimates start afresh each second. The
// tracker, frames and RDS decoder run on, so RDS figures for a second are differences between
// running counts.
constexpr std::size_t frameSize = 8192;
// The programme's bands: the sum channel and the difference channel's
// sidebands around 38 kHz, clear of the pilot and of the data subcarrier.
constexpr double sumHigh = 15000.0;
constexpr double differenceLow = 23000.0;
constexpr double differenceHigh = 53000.0;
// The block error rate is taken over this many seconds.
constexpr std::size_t errorRateSeconds = 10;
// A frequency needs a run of this many blocks with a pilot (1/4 s).
constexpr std::size_t frequencyBlocks = 5;

}

// The group callback holds this, so the object has to stay at the address where it was built.
LiveAnalyzer::LiveAnalyzer(int rate, double fullScaleKHz)
    : rate(rate),
      fullScaleKHz(fullScaleKHz),
      tracker(rate),
      deviation(std::make_unique<DeviationMeter>(rate)),
      frames(frameSize),
      programme(std::make_unique<PowerDensity>(rate, frameSize, differenceHigh + 1000.0)),
      rds(rate)
{
    // A PI counts once two groups in a row carry it: where a signal breaks
    // off or fades, a block of noise can pass for a corrected block A.
    rds.OnGroup([this](const receiver::RdsGroup& group) {
        // A group without block A breaks the pair: the same PI before and after it confirms
        // nothing.
        if (!group.Has(0)) {
            previousGroupPi.reset();
            return;
        }
        // An empty previousGroupPi equals no PI, so the first group after a break can't confirm
        // itself.
        if (previousGroupPi == group.blocks[0])
            lastPi = group.blocks[0];
        previousGroupPi = group.blocks[0];
    });}

void LiveAnalyzer::Add(std::span<const float> composite, std::vector<MonitorSecond>& seconds)
{
    while (!composite.empty()) {
        // No piece crosses a second's end. At 192000 samples/s with 190000 already in, 5000 new
        // samples are taken as 2000, which close the second, then 3000 for the next.
        const auto take = static_cast<std::size_t>(std::min<std::int64_t>(
            rate - inSecond, static_cast<std::int64_t>(composite.size())));
        samples.resize(take);
        for (std::size_t n = 0; n < take; ++n) {
            const double value = composite[n];
            // A NaN let through would spread into the sums it enters.
            samples[n] = std::isfinite(value) ? value : 0.0;
        }
        composite = composite.subspan(take);

        tracker.Add(samples, estimates);
        deviation->Add(samples);
        // frames runs on while programme is replaced, so a spectrum goes to the density current
        // when the callback runs.
        frames.Add(samples, {}, [this](WelchFrames::Spectrum spectrum, WelchFrames::Spectrum) {
            programme->Add(frames, spectrum);
        });
        rds.Process(samples);
        inSecond += static_cast<std::int64_t>(take);
        if (inSecond == rate)
            seconds.push_back(CloseSecond());
    }
}

MonitorSecond::Pilot LiveAnalyzer::MeasurePilot() const
{
    MonitorSecond::Pilot pilot;
    pilot.frequency = std::numeric_limits<double>::quiet_NaN();
    std::size_t present = 0;
    double amplitudes = 0.0;
    for (const PilotTracker::Estimate& estimate : estimates) {
        if (estimate.present) {
            ++present;
            amplitudes += estimate.amplitude;
        }
    }
    // A strict majority: of 20 blocks, 11 with a pilot are enough and 10 are not. No estimates at
    // all means no pilot.
    pilot.present = 2 * present > estimates.size();
    pilot.amplitude = present > 0 ? amplitudes / static_cast<double>(present) : 0.0;

    // The longest run of blocks with a pilot, whose phases the tracker has
    // joined into one track: the slope of its least-squares line.
    std::size_t bestStart = 0, bestLength = 0;
    for (std::size_t start = 0; start < estimates.size();) {
        std::size_t end = start;
        while (end < estimates.size() && estimates[end].present)
            ++end;
        // Of equally long runs the first is kept.
        if (end - start > bestLength) {
            bestStart = start;
            bestLength = end - start;
        }
        start = end + 1;
    }
    // The frequency stays NaN here. Stopping also keeps tt from being zero for a run of one block.
    if (bestLength < frequencyBlocks)
        return pilot;
    double t = 0.0, phase = 0.0;
    for (std::size_t i = bestStart; i < bestStart + bestLength; ++i) {
        t += estimates[i].centre;
        phase += estimates[i].offsetPhase;
    }
    const double count = static_cast<double>(bestLength);
    t /= count;
    phase /= count;
    double tt = 0.0, tPhase = 0.0;
    for (std::size_t i = bestStart; i < bestStart + bestLength; ++i) {
        const double dt = estimates[i].centre - t;
        tt += dt * dt;
        tPhase += dt * (estimates[i].offsetPhase - phase);
    }
    // The slope is in radians per sample. A phase that gains 2π over `rate` samples puts the pilot
    // 1 Hz above nominal.
    pilot.frequency = stream::pilotFrequency + tPhase / tt * rate / (2.0 * std::numbers::pi);
    return pilot;
}

MonitorSecond LiveAnalyzer::CloseSecond()
{
    MonitorSecond second;
    ++secondsDone;
    second.end = static_cast<double>(secondsDone);
    inSecond = 0;

    second.pilot = MeasurePilot();
    // Only after MeasurePilot, which reads them.
    estimates.clear();

    deviation->Finish();
    // The meter has had exactly one second of samples, so its first entry is the one wanted.
    const DeviationMeter::Second measured = deviation->Seconds().front();
    second.peak = measured.peak;
    second.percentile = measured.percentile;
    deviation = std::make_unique<DeviationMeter>(rate);
    meanSquares.push_back(measured.meanSquare);
    if (meanSquares.size() > MpxPower::windowSeconds)
        meanSquares.pop_front();
    double window = 0.0;
    for (double meanSquare : meanSquares)
        window += meanSquare;
    second.powerSeconds = meanSquares.size();
    // The seconds are equally long, so the mean of their mean squares is the mean square of the
    // whole window.
    second.powerDbr = MpxPower::Dbr(window / static_cast<double>(meanSquares.size()), fullScaleKHz);

    const double power = programme->BandPower(mpx::audioLow, sumHigh) + programme->BandPower(differenceLow, differenceHigh);
    // The floor turns digital silence into -300 dB instead of minus infinity.
    second.programmeDb = 10.0 * std::log10(std::max(power, 1e-30));
    programme = std::make_unique<PowerDensity>(rate, frameSize, differenceHigh + 1000.0);

    const receiver::RdsReport report = rds.Report();
    const receiver::RdsBlockCounts& counts = report.blocks;
    const std::uint64_t good = counts.clean + counts.corrected;
    second.rds.synchronised = report.synchronised;
    second.rds.goodBlocks = good - goodBefore;
    second.rds.expectedBlocks = counts.Expected() - expectedBefore;
    blockSeconds.push_back({second.rds.expectedBlocks - second.rds.goodBlocks, second.rds.expectedBlocks});
    goodBefore = good;
    expectedBefore = counts.Expected();
    if (blockSeconds.size() > errorRateSeconds)
        blockSeconds.pop_front();
    // Blocks are summed before dividing, so a second with few expected blocks weighs little and
    // one with none weighs nothing.
    std::uint64_t bad = 0, expected = 0;
    for (const BlockSecond& s : blockSeconds) {
        bad += s.bad;
        expected += s.expected;
    }
    second.rds.errorRate = expected > 0 ? static_cast<double>(bad) / static_cast<double>(expected)
                                        : std::numeric_limits<double>::quiet_NaN();
    second.rds.pi = lastPi;
    // A PI is reported only in a second that confirms it. previousGroupPi is kept, so a pair may
    // straddle two seconds.
    lastPi.reset();
    second.rds.ps = report.station.ps;
    return second;
}
