// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsDecoder.h"

#include "receiver/RdsFilterDesign.h"

namespace receiver {

// Drives the receiving chain from composite samples to station data and gathers its results into
// one report. Process feeds the demodulator piece by piece, and Decode carries each baseband value
// through the slicer, synchroniser, assembler and parser before the next is taken. The slicer's
// rate comes from the demodulator, which must therefore stay declared before it.
RdsDecoder::RdsDecoder(int rate, int maxCorrectedBurst)
    : demodulator(rate), slicer(demodulator.SampleRate()), sync(maxCorrectedBurst)
{
}

void RdsDecoder::Process(std::span<const double> composite)
{
    // In pieces of a few milliseconds, so that what the later stages find
    // (synchronisation) reaches the demodulator's measurements in time.
    constexpr std::size_t piece = 4096;
    while (!composite.empty()) {
        const std::span<const double> now = composite.first(std::min(piece, composite.size()));
        composite = composite.subspan(now.size());
        // The demodulator appends to this buffer, so values left in it would be decoded twice.
        baseband.clear();
        demodulator.Process(now, baseband);
        for (double value : baseband)
            Decode(value);
    }
}

void RdsDecoder::Decode(double value)
{
    const std::optional<RdsBitSlicer::Bit> bit = slicer.Push(value);
    if (!bit)
        return;
    // A bit's cell starts a quarter bit before its first half-symbol's centre.
    blocks.clear();
    sync.Push(bit->value, demodulator.TimeOf(bit->position) - 0.25 / rdsfilter::bitRate, blocks);
    // Blocks appear only once synchronisation is reached; the calls after the first change
    // nothing.
    if (!blocks.empty())
        demodulator.BeginCarrierMeasurement();
    for (const RdsBlock& block : blocks) {
        groups.clear();
        assembler.Push(block, groups);
        for (const RdsGroup& group : groups) {
            // The parser goes first, so a listener that calls Report finds this group already
            // parsed.
            parser.Parse(group);
            if (groupListener)
                groupListener(group);
        }
    }
}

RdsReport RdsDecoder::Report() const
{
    RdsReport report;
    report.synchronised = sync.Synchronised();
    report.station = parser.Station();
    report.psHistory = parser.PsHistory();
    report.rtHistory = parser.RtHistory();
    report.clockTimes = parser.ClockTimes();
    report.groups = parser.Groups();
    report.blocks = sync.Counts();
    report.carrier = demodulator.Carrier();
    return report;
}

void RdsDecoder::OnGroup(std::function<void(const RdsGroup&)> listener)
{
    groupListener = std::move(listener);
}

}
