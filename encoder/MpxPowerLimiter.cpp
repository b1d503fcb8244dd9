// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/MpxPowerLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "encoder/FramePair.h"

namespace {

constexpr double rate = stream::sampleRate;

double DbToGain(double db)
{
    return db == 0.0 ? 1.0 : std::pow(10.0, db / 20.0);
}

double PowerRatio(double db)
{
    return std::pow(10.0, db / 10.0);
}

// The sum of squares of frames frames of the composite, each written twice:
// one sample of each frame, two frames to a vector (from the two pairs that
// hold them), in eight sums side by side.
double FrameEnergy(const double* samples, int frames)
{
    FramePair sums[8] = {};
    const auto twoFrames = [&](int k) __attribute__((always_inline)) {
        FramePair first, second;
        std::memcpy(&first, samples + 2 * k, sizeof first);
        std::memcpy(&second, samples + 2 * k + 2, sizeof second);
        return FramePair(__builtin_shufflevector(first, second, 0, 2));
    };
    int k = 0;
    for (; k + 16 <= frames; k += 16) {
        for (int t = 0; t < 8; ++t) {
            const FramePair m = twoFrames(k + 2 * t);
            sums[t] += m * m;
        }
    }
    double energy = 0.0;
    for (; k < frames; ++k)
        energy += samples[2 * k] * samples[2 * k];
    const FramePair total = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    return energy + (total[0] + total[1]);
}

}

double MpxPowerLimiter::ReferencePower()
{
    const double peak = stream::powerReferenceKHz / stream::fullScaleKHz;
    return peak * peak / 2.0;
}

void MpxPowerLimiter::SetLimit(double limitDbr)
{
    limit.store(limitDbr, std::memory_order_relaxed);
}

bool MpxPowerLimiter::Engaged()
{
    const double now = limit.load(std::memory_order_relaxed);
    const bool on = !std::isnan(now);
    if (on && (!wasOn || now != limitInForce))
        Restart(wasOn);
    wasOn = on;
    limitInForce = now;
    return on || gainDb < 0.0 || appliedGain != 1.0;
}

// The windows counted afresh from now, as at the start of a stream: a
// window that began under another limit is not held to this one (it could
// not be made to meet a lower one but by a long dip). The gain stays where
// it is; the follower too if a limit was on.
void MpxPowerLimiter::Restart(bool keepFollower)
{
    if (!keepFollower)
        followed = 0.0;
    framesMeasured = 0;
    secondEnergy.fill(0.0);
    currentEnergy = 0.0;
}

void MpxPowerLimiter::Apply(double* left, double* right, int frames)
{
    const double target = DbToGain(gainDb);
    if (target == 1.0 && appliedGain == 1.0)
        return;
    const double step = frames > 0 ? (target - appliedGain) / frames : 0.0;
    // Eight frames a step, two to a vector, each vector's gains growing by
    // eight steps (four short chains side by side, not one long one); the
    // ramp ends on the target within rounding, far less than a part in 10¹².
    FramePair gains[4];
    for (int t = 0; t < 4; ++t)
        gains[t] = FramePair{appliedGain + (2 * t + 1) * step, appliedGain + (2 * t + 2) * step};
    const FramePair eightSteps = Both(8.0 * step);
    int k = 0;
    for (; k + 8 <= frames; k += 8) {
        for (int t = 0; t < 4; ++t) {
            FramePair l, r;
            std::memcpy(&l, left + k + 2 * t, sizeof l);
            std::memcpy(&r, right + k + 2 * t, sizeof r);
            l *= gains[t];
            r *= gains[t];
            std::memcpy(left + k + 2 * t, &l, sizeof l);
            std::memcpy(right + k + 2 * t, &r, sizeof r);
            gains[t] += eightSteps;
        }
    }
    for (; k < frames; ++k) {
        const double g = k + 1 == frames ? target : appliedGain + (k + 1) * step;
        left[k] *= g;
        right[k] *= g;
    }
    appliedGain = target;
}

void MpxPowerLimiter::Measure(const double* composite, int frames)
{
    if (frames <= 0)
        return;
    double chunkEnergy = 0.0;
    for (int done = 0; done < frames;) {
        const std::int64_t intoSecond = framesMeasured % stream::sampleRate;
        const int count = static_cast<int>(std::min<std::int64_t>(frames - done, stream::sampleRate - intoSecond));
        const double energy = FrameEnergy(composite + 2 * static_cast<std::ptrdiff_t>(done), count);
        currentEnergy += energy;
        chunkEnergy += energy;
        framesMeasured += count;
        done += count;
        if (framesMeasured % stream::sampleRate == 0) {
            secondEnergy[(framesMeasured / stream::sampleRate - 1) % windowSeconds] = currentEnergy;
            currentEnergy = 0.0;
        }
    }
    Steer(chunkEnergy / frames, frames / rate);
}

// What the composite's power may be from now on: what leaves the window in
// view at the limit, within the aim's bounds around it.
double MpxPowerLimiter::Aim(double limitPower) const
{
    const std::int64_t whole = framesMeasured / stream::sampleRate;
    const std::int64_t first = std::max<std::int64_t>(0, whole + static_cast<std::int64_t>(horizonSeconds) + 1 - windowSeconds);
    double spent = currentEnergy;
    for (std::int64_t s = first; s < whole; ++s)
        spent += secondEnergy[s % windowSeconds];
    const double remaining = static_cast<double>((first + windowSeconds) * stream::sampleRate - framesMeasured);
    const double share = (limitPower * windowSeconds * rate - spent) / remaining;
    return std::clamp(share, limitPower * PowerRatio(lowestAimDb), limitPower * PowerRatio(highestAimDb));
}

void MpxPowerLimiter::Steer(double chunkPower, double seconds)
{
    const double elapsed = static_cast<double>(framesMeasured) / rate;
    const double weight = std::max(1.0 - std::exp(-seconds / followSeconds), seconds / elapsed);
    followed += weight * (chunkPower - followed);

    const double limitDbr = limit.load(std::memory_order_relaxed);
    if (std::isnan(limitDbr)) {
        gainDb = std::min(0.0, gainDb + attackRate * seconds);
    } else {
        const double aim = Aim(ReferencePower() * PowerRatio(limitDbr - marginDb));
        const double excessDb = (followed / aim - 1.0) * (10.0 / std::numbers::ln10);
        const double slope = std::clamp(-loopRate * excessDb, -attackRate, releaseRate);
        gainDb = std::clamp(gainDb + slope * seconds, deepestGainDb, 0.0);
    }

    // The status: the last 60 whole seconds (the part of the first second
    // until one has passed).
    const std::int64_t whole = std::min<std::int64_t>(framesMeasured / stream::sampleRate, windowSeconds);
    double energy = whole > 0 ? 0.0 : currentEnergy;
    for (std::int64_t s = 0; s < whole; ++s)
        energy += secondEnergy[s];
    const double counted = whole > 0 ? static_cast<double>(whole) * rate : static_cast<double>(framesMeasured);
    reductionDb.store(gainDb < 0.0 ? -gainDb : 0.0, std::memory_order_relaxed);
    windowDbr.store(10.0 * std::log10(energy / counted / ReferencePower()), std::memory_order_relaxed);
}
