// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/GroupScheduler.h"

#include <limits>

using programme_clock::ticksPerBit;
using programme_clock::ticksPerMinute;

// pending and onAir start out equal, so the initial content toggles no flag by itself. The
// smallest possible lastMinuteEdge stands for no minute sent yet. Both LatestValue objects are
// held by reference and must outlive the scheduler.
GroupScheduler::GroupScheduler(const RdsContent& initial, LatestValue<RdsContent>& contents,
    LatestValue<programme_clock::Anchor>& clock)
    : contents(contents), clock(clock), pending(initial), onAir(initial),
      lastMinuteEdge(std::numeric_limits<std::int64_t>::min())
{
}

groups::Group GroupScheduler::NextGroup(std::int64_t startBit)
{
    Adopt();
    programme_clock::ClockFields fields;
    // Returning before SlotKind leaves slot untouched, so the sequence resumes where it was.
    if (ClockTimeDue(startBit, fields))
        return groups::ClockTime(onAir, fields);
    return Make(SlotKind());
}

void GroupScheduler::Adopt()
{
    contents.Fetch(pending);
    if (clock.Fetch(anchor))
        hasClock = true;

    // pending keeps the content whole, so a part held back below is tried again at each group
    // until its cycle ends.
    RdsContent next = pending;
    // psSegment is the segment to send next. A PS arriving when it is 2 waits while the old
    // segments 2 and 3 go out.
    if (psSegment != 0) {
        next.ps = onAir.ps;
        next.di = onAir.di;
    }
    // Holding the count along with the list also keeps afPair below AfPairCount.
    if (afPair != 0) {
        next.frequencyCount = onAir.frequencyCount;
        next.frequencies = onAir.frequencies;
    }
    const bool textChanged = next.textLength != onAir.textLength || next.radioText != onAir.radioText;
    if (textChanged) {
        // Besides starting the new text at its beginning, this keeps rtSegment in range when the
        // new text is shorter.
        rtSegment = 0;
        rtFlag = !rtFlag;
        rtFlagShown.store(rtFlag, std::memory_order_relaxed);
    }
    const bool tagged = next.tags[0].length > 0 || next.tags[1].length > 0;
    // Tags point into the text by position, so the same tags on a new text count as a new item.
    if (tagged && (textChanged || next.tags != onAir.tags))
        itemToggle = !itemToggle;
    if (next.hasPtyn != onAir.hasPtyn || next.ptyn != onAir.ptyn) {
        ptynSegment = 0;
        ptynFlag = !ptynFlag;
    }
    onAir = next;
}

// The minute edge at or after the group's start is due in this group when it
// comes before the middle of the next group, that is when this group ends
// nearer to it than the next one would.
bool GroupScheduler::ClockTimeDue(std::int64_t startBit, programme_clock::ClockFields& fields)
{
    if (!onAir.clockTime || !hasClock)
        return false;
    constexpr std::int64_t groupTicks = bitsPerGroup * ticksPerBit;
    // The anchor ties one stream bit to a clock time; the group's start is reckoned from it at a
    // fixed number of ticks per bit.
    const std::int64_t start = anchor.ticks + (startBit - anchor.bit) * ticksPerBit;
    std::int64_t edge = start / ticksPerMinute * ticksPerMinute;
    if (edge < start)
        edge += ticksPerMinute;
    // With the edge 1.2 groups ahead, this group takes it. At the next group it is 0.2 ahead and
    // still inside the limit, so only lastMinuteEdge prevents a second sending.
    if (edge >= start + groupTicks + groupTicks / 2 || edge == lastMinuteEdge)
        return false;
    lastMinuteEdge = edge;
    fields = programme_clock::FieldsAt(edge, anchor.offsetHalfHours);
    return true;
}

GroupScheduler::Kind GroupScheduler::SlotKind()
{
    const std::int64_t n = slot++;
    const bool hasText = groups::RadioTextSegments(onAir) > 0;
    if (n % 2 == 0)
        return Kind::BasicTuning;
    // With text, n = 1, 3 and 5 carry it and n = 7 goes on to the optional groups; without text
    // each odd slot does.
    if (n % 8 != 7 && hasText)
        return Kind::RadioText;
    const Kind optional = NextOptional();
    if (optional != Kind::BasicTuning)
        return optional;
    return hasText ? Kind::RadioText : Kind::BasicTuning;
}

// The optional groups that are switched on, in turn; BasicTuning when none is.
GroupScheduler::Kind GroupScheduler::NextOptional()
{
    constexpr Kind order[] = {Kind::RtPlusTags, Kind::RtPlusAnnouncement, Kind::CountryCode, Kind::TypeName};
    for (int tried = 0; tried < 4; ++tried) {
        const Kind kind = order[optionalTurn];
        // The turn moves past the chosen kind too, so the next call starts with the one after it.
        // Four tries look at each kind once, whatever the start.
        optionalTurn = (optionalTurn + 1) % 4;
        const bool on = kind == Kind::CountryCode ? onAir.hasEcc
                        : kind == Kind::TypeName  ? onAir.hasPtyn
                                                  : onAir.rtPlus;
        if (on)
            return kind;
    }
    return Kind::BasicTuning;
}

groups::Group GroupScheduler::Make(Kind kind)
{
    switch (kind) {
    case Kind::BasicTuning: {
        const groups::Group g = groups::BasicTuning(onAir, psSegment, groups::AfPair(onAir, afPair));
        psSegment = (psSegment + 1) % 4;
        // The PS and AF cycles run independently: five frequencies make 3 pairs against 4 PS
        // segments. AfPairCount is at least 1, so the remainder is always defined.
        afPair = (afPair + 1) % groups::AfPairCount(onAir);
        return g;
    }
    case Kind::RadioText: {
        const groups::Group g = groups::RadioText(onAir, rtSegment, rtFlag);
        // SlotKind picks RadioText only when there is text; with none the divisor would be 0.
        rtSegment = (rtSegment + 1) % groups::RadioTextSegments(onAir);
        return g;
    }
    case Kind::RtPlusTags:
        return groups::RtPlusTags(onAir, itemToggle);
    case Kind::RtPlusAnnouncement:
        return groups::RtPlusAnnouncement(onAir);
    case Kind::CountryCode:
        return groups::ExtendedCountryCode(onAir);
    case Kind::TypeName: {
        const groups::Group g = groups::ProgrammeTypeName(onAir, ptynSegment, ptynFlag);
        ptynSegment ^= 1;
        return g;
    }
    }
    return {};
}
