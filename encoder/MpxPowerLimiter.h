// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>

#include "StreamFormat.h"

// Holds the power of the whole composite (pilot and RDS included, ±1.0 the
// full deviation), integrated over any 60 s, at or below a limit in dBr, by
// turning the programme's gain down ahead of the clipper. 0 dBr is the mean
// square of a sine that deviates stream::powerReferenceKHz.
//
//   programme (both channels) ─→ × gain ─→ pre-emphasis → clipper → composite
//                                   ↑                                    │
//                                   └──── controller ←── power per frame ┘
//
// The controller works on what goes to air: the composite's own power, so
// that the clipper (which lets the power grow less than the gain squared),
// the pilot and RDS are all in what it sees. Once per chunk:
//   - a follower averages the composite's power with followSeconds (over all
//     that has passed while less has);
//   - the aim is the power that leaves the 60 s window ending horizonSeconds
//     from now (the window from the start, while the stream is younger than
//     60 s − horizonSeconds) exactly at the limit (less marginDb) over what
//     remains of it: lower where that window already spent more than its
//     share, higher where quieter passages left room, but never more than
//     highestAimDb above the limit (a loud burst let through on the credit
//     of a quiet minute would be paid back by a dip a minute later) nor
//     further than lowestAimDb below it;
//   - the gain, in dB, integrates the follower's excess over the aim
//     (loopRate dB per second per dB, measured linearly in power so that the
//     mean power settles at the aim), turning down at most attackRate and
//     back up at most releaseRate dB per second, never above 0 dB.
// Within a chunk the gain moves in a straight line to its new value. While
// the gain is exactly 0 dB the programme passes untouched.
//
// Threads: SetLimit and the status figures from any thread; Engaged, Apply
// and Measure on the audio thread only. Nothing allocates after construction.
class MpxPowerLimiter {
public:
    static constexpr double lowestLimitDbr = -6.0;
    static constexpr double highestLimitDbr = 6.0;
    static constexpr int windowSeconds = 60;
    static constexpr double horizonSeconds = 15.0;
    static constexpr double followSeconds = 1.5;
    static constexpr double loopRate = 0.15;
    static constexpr double attackRate = 0.8;
    static constexpr double releaseRate = 0.2;
    // marginDb: the aim's distance below the limit, room for the ripple of
    // the programme's power around what the loop holds.
    static constexpr double marginDb = 0.15;
    // lowestAimDb, highestAimDb: the aim's bounds around the limit, however
    // far over or under its share a window went.
    static constexpr double lowestAimDb = -6.0;
    static constexpr double highestAimDb = 1.0;
    // deepestGainDb: the most the gain turns down.
    static constexpr double deepestGainDb = -30.0;
    static constexpr double off = std::numeric_limits<double>::quiet_NaN();

    // The mean square of 0 dBr.
    static double ReferencePower();

    // limitDbr: lowestLimitDbr … highestLimitDbr, or off (NaN). Turned on
    // or changed, the windows are counted afresh from the next block, as at
    // the start of a stream; turned off, the gain returns to 0 dB at
    // attackRate.
    void SetLimit(double limitDbr);
    double Limit() const { return limit.load(std::memory_order_relaxed); }

    // Whether the next chunk goes through Apply and Measure: a limit is set,
    // or the gain is still on its way back to 0 dB.
    bool Engaged();
    //   left, right: frames samples each, the programme, scaled in place
    void Apply(double* left, double* right, int frames);
    //   composite: frames frames of the composite as the path writes them,
    //   each sample twice
    void Measure(const double* composite, int frames);

    // For the status: the gain's reduction now (dB ≥ 0) and the power of the
    // last 60 s measured (fewer in the first minute), dBr; −∞ before any.
    double GainReductionDb() const { return reductionDb.load(std::memory_order_relaxed); }
    double WindowPowerDbr() const { return windowDbr.load(std::memory_order_relaxed); }

private:
    void Restart(bool keepFollower);
    void Steer(double chunkPower, double seconds);
    double Aim(double limitPower) const;

    std::atomic<double> limit{off};

    // Audio thread: whether a limit was set at the last chunk and which, the gain
    // (dB) the controller asks for and the one the last chunk ended on
    // (linear), the follower, the frames measured so far and the energy
    // (sum of squares) of each whole second, the current one last.
    bool wasOn = false;
    double limitInForce = off;
    double gainDb = 0.0;
    double appliedGain = 1.0;
    double followed = 0.0;
    std::int64_t framesMeasured = 0;
    std::array<double, windowSeconds> secondEnergy{};
    double currentEnergy = 0.0;

    std::atomic<double> reductionDb{0.0};
    std::atomic<double> windowDbr{-std::numeric_limits<double>::infinity()};
};
