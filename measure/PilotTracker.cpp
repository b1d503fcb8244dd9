// SPDX-License-Identifier: GPL-3.0-or-later
#include "measure/PilotTracker.h"

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "StreamFormat.h"

namespace {

// Gathers the stream into blocks of 1/20 s and correlates each with a windowed reference at the
// nominal pilot. Add fills the block across calls; Measure turns a full one into an amplitude and
// a phase, joined to that of the block before. The phases also feed running least-squares sums,
// which CloseRun pools when a new run begins. Frequency reads its slope from them, and Amplitude
// uses that frequency to undo the window's loss.
constexpr double twoPi = 2.0 * std::numbers::pi;
// The nominal pilot in whole hertz, so that its phase at any sample is exact.
constexpr std::int64_t pilotHz = static_cast<std::int64_t>(stream::pilotFrequency);
static_assert(pilotHz == stream::pilotFrequency);

// The remainder lies in [−π, π]; moving the lower end up leaves (−π, π], one value per angle.
double Wrap(double phase)
{
    const double wrapped = std::remainder(phase, twoPi);
    return wrapped <= -std::numbers::pi ? wrapped + twoPi : wrapped;
}

}

PilotTracker::PilotTracker(int rate) : rate(rate)
{
    if (rate < 2 * (pilotHz + 1000))
        throw std::invalid_argument("rate too low for the pilot");
    // 1/20 s, an even number of samples.
    const auto length = static_cast<std::size_t>(rate / 40 * 2);
    reference.resize(length);
    block.resize(length);
    const double step = NominalStep();
    for (std::size_t m = 0; m < length; ++m) {
        // Symmetric about the centre (length − 1)/2, where the phase is read.
        const double w = std::pow(std::sin(std::numbers::pi * (static_cast<double>(m) + 0.5) / static_cast<double>(length)), 2);
        reference[m] = std::polar(w, -step * static_cast<double>(m));
        windowSum += w;
    }
}

double PilotTracker::NominalStep() const
{
    return twoPi * static_cast<double>(pilotHz) / rate;
}

double PilotTracker::NominalPhase(std::int64_t n) const
{
    // The integer remainder drops whole cycles before anything is rounded: at 192000 samples/s,
    // sample 192000 is back at phase 0.
    return twoPi * static_cast<double>((pilotHz * n) % rate) / rate;
}

void PilotTracker::Add(std::span<const double> x, std::vector<Estimate>& completed)
{
    for (double sample : x) {
        block[filled++] = sample;
        if (filled == block.size()) {
            // Measure reads blockStart, so it must run before the start moves on.
            completed.push_back(Measure());
            filled = 0;
            blockStart += static_cast<std::int64_t>(block.size());
        }
    }
}

PilotTracker::Estimate PilotTracker::Measure()
{
    std::complex<double> sum = 0.0;
    for (std::size_t m = 0; m < block.size(); ++m)
        sum += block[m] * reference[m];
    // A·sin(ω₀n + φ) correlates to (A/2j)·e^(jφ)·Σw.
    const std::complex<double> phasor = sum * std::polar(2.0 / windowSum, -NominalPhase(blockStart));
    const double centre = static_cast<double>(blockStart) + (static_cast<double>(block.size()) - 1.0) / 2.0;
    Estimate estimate{centre, std::abs(phasor), 0.0, std::abs(phasor) >= presenceThreshold};
    // The window is symmetric, so a pilot off nominal by Δω, with
    // φ(n) = φ(centre) + Δω·(n − centre), still correlates to a phasor of
    // angle φ(centre) − π/2.
    const double raw = std::arg(phasor) + std::numbers::pi / 2.0;

    ++blocks;
    if (estimate.present) {
        ++presentBlocks;
        amplitudeSum += estimate.amplitude;
        // After a phase of 3.0 a raw −3.0 is a step of Wrap(−6.0) = 0.28 and continues as 3.28
        // instead of jumping back. The first block after a gap starts afresh.
        estimate.offsetPhase = previousPresent ? previousPhase + Wrap(raw - previousPhase) : Wrap(raw);
        if (!previousPresent)
            CloseRun();
        const double t = centre / rate;
        run.count += 1.0;
        run.t += t;
        run.phase += estimate.offsetPhase;
        run.tt += t * t;
        run.tPhase += t * estimate.offsetPhase;
        previousPhase = estimate.offsetPhase;
    } else {
        estimate.offsetPhase = Wrap(raw);
    }
    previousPresent = estimate.present;
    return estimate;
}

// Centring each run on its own means removes its constant phase, which differs between runs
// because the whole cycles passed in a gap are not known. A run of one block adds nothing.
void PilotTracker::CloseRun()
{
    if (run.count > 0.0) {
        pooledTT += run.tt - run.t * run.t / run.count;
        pooledTPhase += run.tPhase - run.t * run.phase / run.count;
    }
    run = {};
}

double PilotTracker::PresentShare() const
{
    return blocks > 0 ? static_cast<double>(presentBlocks) / static_cast<double>(blocks) : 0.0;
}

double PilotTracker::Frequency() const
{
    // The open run's share is added to copies of the pooled sums, so the frequency can be read
    // mid-stream without closing the run.
    Run open = run;
    double tt = pooledTT, tPhase = pooledTPhase;
    if (open.count > 0.0) {
        tt += open.tt - open.t * open.t / open.count;
        tPhase += open.tPhase - open.t * open.phase / open.count;
    }
    // Without two consecutive blocks holding a pilot the spread in time is zero and there is no
    // slope.
    if (!(tt > 0.0))
        return std::numeric_limits<double>::quiet_NaN();
    return stream::pilotFrequency + tPhase / tt / twoPi;
}

double PilotTracker::Amplitude() const
{
    if (presentBlocks == 0)
        return 0.0;
    const double mean = amplitudeSum / static_cast<double>(presentBlocks);
    const double frequency = Frequency();
    if (std::isnan(frequency))
        return mean;
    // The window passes a pilot Δω off nominal with the gain
    // Σ w·cos(Δω·(m − centre)) / Σ w.
    const double offset = twoPi * (frequency - stream::pilotFrequency) / rate;
    const double middle = (static_cast<double>(reference.size()) - 1.0) / 2.0;
    // The magnitude of each reference value is its window weight, as the rotation has length 1.
    double gain = 0.0;
    for (std::size_t m = 0; m < reference.size(); ++m)
        gain += std::abs(reference[m]) * std::cos(offset * (static_cast<double>(m) - middle));
    return mean / (gain / windowSum);
}
