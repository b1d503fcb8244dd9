// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

#include "StreamFormat.h"

// The drive: both input channels times one factor, before the low-pass, so
// that the clipper sees a louder programme as it would a louder feed. A new
// factor is reached along a straight ramp over rampFrames (10 ms), which
// never clicks; while a test signal replaces the programme the ramp goes to
// silence. Settled at 1 it leaves every sample untouched and costs a test.
//
//   db: lowestDb … highestDb; 0 dB is the feed as it comes
//
// Threads: Set from any thread (an atomic); Apply on the audio thread;
// Settle only while no block can run.
class InputGain {
public:
    static constexpr double lowestDb = -20.0;
    static constexpr double highestDb = 20.0;
    static constexpr int rampFrames = stream::sampleRate / 100;

    static double Factor(double db);

    // The gain to ramp to from the next chunk on.
    void Set(double db) { target.store(Factor(db), std::memory_order_relaxed); }
    // The factor reached at once, with the programme's share (1 or 0).
    void Settle(double share);
    // Whether Apply would change no sample (settled at 1, programme in full).
    bool Idle(double share) const;

    // Both channels of a chunk in place, ramping towards the set gain times
    // share (1: the programme, 0: silence); the results are held within
    // ±limit. Returns the largest factor applied.
    //   left, right: frames samples each
    double Apply(double* left, double* right, int frames, double share, double limit);

private:
    std::atomic<double> target{1.0};
    // Audio thread: the factor now, the one ramped to and its step.
    double current = 1.0;
    double aim = 1.0;
    double step = 0.0;
    int remaining = 0;
};
