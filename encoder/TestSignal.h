// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

#include "StreamFormat.h"

// A calibration signal that replaces the programme: a sine on the channels
// a kind names, put into the composite after pre-emphasis and clipper, so
// that its own peak there (pilot and RDS apart) is exactly the level set and
// a modulation monitor reads that deviation. Kinds, as channels (L, R):
//
//   pilot       (0, 0): the pilot alone (with RDS, if on)
//   mono        (1, 1): L = R
//   left        (1, 0), right (0, 1): one channel, for a separation reading
//   difference  (1, −1): L = −R, the subcarrier's sidebands alone
//
// The channels weigh in as the composition's sum and difference weights do;
// in mono the sine is the mono composite's (left and right alike, nothing
// for difference and pilot). A change of kind fades the tone out and the new
// one in, each over rampFrames (10 ms), never a click.
//
//   frequency: lowestFrequency … highestFrequency, Hz
//   level: the tone's peak, of full modulation (1.0), 0.01 … 1
//
// Threads: Request from any thread (an atomic); Begin, Generate and Mix on
// the audio thread; SetTone and Settle only while no block can run.
class TestSignal {
public:
    enum class Kind : int { off, pilot, mono, left, right, difference };
    static constexpr double lowestFrequency = 20.0;
    static constexpr double highestFrequency = 15000.0;
    static constexpr double defaultFrequency = 1000.0;
    static constexpr double defaultLevel = 0.9;
    static constexpr int rampFrames = stream::sampleRate / 100;

    // Weights of a frame's tone in the composite: tone·(sum + difference·subcarrier).
    struct Mix {
        double sum;
        double difference;
    };

    void SetTone(double frequency, double level);
    void Request(Kind kind) { requested.store(kind, std::memory_order_relaxed); }
    Kind Requested() const { return requested.load(std::memory_order_relaxed); }
    // The kind requested, on air at once, at its full level.
    void Settle();

    // At a chunk's start: takes the request. Whether a tone is on air or
    // fading in the chunk.
    bool Begin();
    // The programme's share of the input in this chunk: 0 while a test
    // signal is asked for.
    double ProgrammeShare() const { return chunkKind == Kind::off ? 1.0 : 0.0; }
    // The tone of the next frames, faded as the kind changes: level·fade·sine.
    void Generate(double* tone, int frames);
    // How the tone of the current kind enters a composite whose sum and
    // difference weights are these (difference 0 in mono).
    Mix MixFor(double sumWeight, double differenceWeight) const;

private:
    std::atomic<Kind> requested{Kind::off};
    double increment = defaultFrequency / stream::sampleRate;
    double level = defaultLevel;
    // Audio thread: the request taken at the chunk's start, the kind whose
    // tone is on air, its fade (0 … 1) and the sine's phase in cycles.
    Kind chunkKind = Kind::off;
    Kind onAir = Kind::off;
    double fade = 0.0;
    double phase = 0.0;
};
