// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rds/BiphaseShaper.h"
#include "rds/GroupScheduler.h"
#include "rds/LatestValue.h"
#include "rds/ProgrammeClock.h"
#include "rds/RdsBitStream.h"
#include "rds/RdsContent.h"
#include "rds/RdsSubcarrier.h"

#include <atomic>
#include <cstdint>
#include <span>

// The RDS encoder as one block of the signal path: content and clock in
// from the control thread, the RDS term of each frame out, from the pilot's
// phases:
//
//   content ─► GroupScheduler ─► RdsBitStream ─► BiphaseShaper ─► RdsSubcarrier ─► out
//   (LatestValue)  groups          coded bits     baseband, 32/bit   × sin 3φ
//
// The term peaks at ±level of full modulation (RdsContent::level, 2.667 %
// by default: ±2 kHz of ±75 kHz) for the worst data pattern; add it to the
// composite. The first bit period starts with the first frame given; the
// bit clock then follows the pilot's cycles for good. Bits are made three
// bit periods (2.5 ms) before they go on air, and content changes are
// taken between groups.
//
// Threads: Publish, SetClock, BitOnAir and RadioTextFlag on control threads; Generate on
// the audio thread, where it allocates nothing, takes no lock and makes no
// system call.
class RdsGenerator {
public:
    // sineTable: the pilot oscillator's sine table (TDspGen::sinTable,
    // WaveTableLength entries), which must outlive the generator; initial: a
    // content built by RdsSettings. Throws std::invalid_argument for a table
    // of another size.
    RdsGenerator(std::span<const double> sineTable, const RdsContent& initial);

    // Control thread: the next content, taken at the start of a group.
    void Publish(const RdsContent& content) { contents.Publish(content); }
    // Control thread: the programme's clock (for a render the start time at
    // bit 0; live, the wall clock against BitOnAir).
    void SetClock(const programme_clock::Anchor& anchor) { clock.Publish(anchor); }
    // Any thread: the stream number of the bit now on air.
    std::int64_t BitOnAir() const { return onAirBit.load(std::memory_order_relaxed); }
    // Any thread: the A/B flag of the RadioText on air (true: B).
    bool RadioTextFlag() const { return scheduler.RadioTextFlag(); }

    // Audio thread: out[k] = the RDS term of the frame whose pilot phase is
    // pilotPhases[k], for k < frames.
    void Generate(const double* pilotPhases, int frames, double* out);
    // Generate W frames at a time (RdsSubcarrier::ModulateInLanes), the
    // same to the last bit; inlined, so that it runs in the instructions of
    // the code that calls it.
    template <class W>
    void GenerateInLanes(const double* pilotPhases, int frames, double* out);

private:
    // The frames modulated bit period by bit period: modulate(phases,
    // count, out) does up to the end of the period.
    template <class Modulate>
    void ByPeriods(const double* pilotPhases, int frames, double* out, Modulate modulate);
    void Start();
    void NextPeriod();

    LatestValue<RdsContent> contents;
    LatestValue<programme_clock::Anchor> clock;
    GroupScheduler scheduler;
    RdsBitStream bits;
    BiphaseShaper shaper;
    RdsSubcarrier subcarrier;
    std::array<double, BiphaseShaper::samplesPerBit + 1> periodSamples{};
    std::atomic<std::int64_t> onAirBit{0};
    bool started = false;   // the audio thread's own
};

template <class W>
[[gnu::always_inline]] inline void RdsGenerator::GenerateInLanes(const double* pilotPhases, int frames, double* out)
{
    ByPeriods(pilotPhases, frames, out, [this](const double* phases, int count, double* terms)
                                            __attribute__((always_inline)) {
        return subcarrier.ModulateInLanes<W>(phases, count, terms);
    });
}

template <class Modulate>
[[gnu::always_inline]] inline void RdsGenerator::ByPeriods(const double* pilotPhases, int frames, double* out,
                                                           Modulate modulate)
{
    if (!started)
        Start();
    int done = modulate(pilotPhases, frames, out);
    while (done < frames) {
        NextPeriod();
        done += modulate(pilotPhases + done, frames - done, out + done);
    }
}
