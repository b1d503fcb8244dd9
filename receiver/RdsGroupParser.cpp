// SPDX-License-Identifier: GPL-3.0-or-later
#include "receiver/RdsGroupParser.h"

#include <algorithm>
#include <chrono>

#include "receiver/RdsCharacterSet.h"

namespace receiver {

namespace {

// Decodes one group at a time into the station record: block B gives the type, and the type picks
// the handler that reads the other blocks. Names and texts arrive in segments, gather in
// assemblers until whole, and are then converted to UTF-8; PS and RadioText also enter a history.
// RadioText and RT+ groups may interleave in either order, so both handlers call ResolveRtPlus and
// share generation counters that say which text the tags belong to. RT+ groups are ignored until
// an application announcement has named their type.
constexpr std::uint16_t rtPlusAid = 0x4BD7;

// Bit 0 is the least significant: Bits(b, 5, 5) takes bits 9 to 5.
int Bits(std::uint16_t block, int lowest, int count)
{
    return (block >> lowest) & ((1 << count) - 1);
}

std::array<std::uint8_t, 2> Characters(std::uint16_t block)
{
    return {static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block & 0xFF)};
}

// Each text is kept once with the time it was first seen, even if it returns after others.
void Record(std::vector<RdsTimedText>& history, const std::string& text, double time)
{
    if (std::none_of(history.begin(), history.end(), [&](const RdsTimedText& seen) { return seen.text == text; }))
        history.push_back({text, time});
}

}

void RdsGroupParser::Parse(const RdsGroup& group)
{
    if (group.Has(0))
        station.pi = group.blocks[0];
    const std::optional<int> type = group.Type();
    // Without block B the other blocks have no known meaning; a PI from block A has been kept by
    // now.
    if (!type)
        return;
    const std::uint16_t b = group.blocks[1];
    // The type is the top five bits of block B, 0 to 31, so it fits the 32 counters.
    ++groups[static_cast<std::size_t>(*type)];
    station.tp = Bits(b, 10, 1) != 0;
    station.pty = Bits(b, 5, 5);
    const bool versionB = *type % 2 == 1;
    if (versionB && group.Has(2))
        station.pi = group.blocks[2];

    switch (*type) {
    case 0:   // 0A
        SwitchesAndPs(group);
        if (group.Has(2))
            AlternativeFrequencies(group.blocks[2]);
        break;
    case 1:   // 0B
        SwitchesAndPs(group);
        break;
    case 2:   // 1A
        Ecc(group);
        break;
    case 4:   // 2A
    case 5:   // 2B
        RadioText(group, versionB);
        break;
    case 6:   // 3A
        Application(group);
        break;
    case 8:   // 4A
        ClockTime(group);
        break;
    case 20:  // 10A
        Ptyn(group);
        break;
    case 31:  // 15B: the switches of 0A/0B in block B
        station.ta = Bits(b, 4, 1) != 0;
        station.music = Bits(b, 3, 1) != 0;
        break;
    default:
        // Only types without a case of their own get here, so an announcement naming one of those
        // above has no effect.
        if (rtPlusGroup && *type == *rtPlusGroup)
            RtPlus(group);
        break;
    }
}

void RdsGroupParser::SwitchesAndPs(const RdsGroup& group)
{
    const std::uint16_t b = group.blocks[1];
    station.ta = Bits(b, 4, 1) != 0;
    station.music = Bits(b, 3, 1) != 0;
    const int segment = Bits(b, 0, 2);
    // Segment 0 carries d3, segment 3 carries d0.
    const int diBit = 1 << (3 - segment);
    // Each group carries one DI bit, so the other three keep their values: segment 1 changes only
    // bit 2. diReceived tells bits received as 0 from bits not yet received.
    station.di = Bits(b, 2, 1) ? (station.di | diBit) : (station.di & ~diBit);
    station.diReceived |= diBit;
    if (!group.Has(3))
        return;
    // A segment 0 without its block D has returned above and starts no round.
    if (segment == 0)
        ps.StartRound();
    // Two characters per segment: segment 3 fills places 6 and 7 of 8.
    ps.Receive(2 * segment, Characters(group.blocks[3]), 8);
    if (const std::optional<std::vector<std::uint8_t>> whole = ps.TakeComplete()) {
        station.ps = RdsCharacterSet::ToUtf8(*whole);
        Record(psHistory, station.ps, group.time);
    }
}

void RdsGroupParser::AlternativeFrequencies(std::uint16_t block)
{
    // The high byte must go first: a code 250 there makes the low byte an LF/MF code. This state
    // and the open list also carry over to the next group.
    AlternativeFrequency(static_cast<std::uint8_t>(block >> 8));
    AlternativeFrequency(static_cast<std::uint8_t>(block & 0xFF));
}

void RdsGroupParser::AlternativeFrequency(std::uint8_t code)
{
    int kHz = 0;
    if (lowFrequencyNext) {
        // LF: 153 kHz upwards in 9 kHz steps; MF: 531 kHz upwards.
        lowFrequencyNext = false;
        // Code 1 is 153 kHz and 15 is 279; code 16 is 531 kHz and 135 is 1602.
        if (code >= 1 && code <= 15)
            kHz = 153 + 9 * (code - 1);
        else if (code >= 16 && code <= 135)
            kHz = 531 + 9 * (code - 16);
    } else if (code >= 1 && code <= 204) {
        // Code 1 is 87.6 MHz, 204 is 107.9 MHz.
        kHz = 87500 + 100 * code;
    } else if (code == 224) {   // no alternative frequency
        station.af = std::vector<int>{};
        afExpected = 0;
        return;
    } else if (code >= 225 && code <= 249) {   // a list of code − 224 frequencies follows
        // A new header discards a partial list, while station.af keeps the last complete one.
        afExpected = code - 224;
        afList.clear();
        return;
    } else if (code == 250) {
        lowFrequencyNext = true;
        return;
    }
    // Codes outside the ranges leave kHz at 0; frequencies that come before any header are
    // dropped, as their list's length is unknown.
    if (kHz == 0 || afExpected == 0)
        return;
    // Repeats do not count, so a list is published only when as many different frequencies as
    // announced have arrived.
    if (std::find(afList.begin(), afList.end(), kHz) == afList.end())
        afList.push_back(kHz);
    if (static_cast<int>(afList.size()) == afExpected) {
        station.af = afList;
        afExpected = 0;
    }
}

void RdsGroupParser::Ecc(const RdsGroup& group)
{
    // Bits 14 to 12 select what block C carries; only variant 0 has the ECC in its low byte.
    if (group.Has(2) && Bits(group.blocks[2], 12, 3) == 0)
        station.ecc = static_cast<std::uint8_t>(group.blocks[2] & 0xFF);
}

void RdsGroupParser::RadioText(const RdsGroup& group, bool versionB)
{
    const std::uint16_t b = group.blocks[1];
    const bool flag = Bits(b, 4, 1) != 0;
    const int segment = Bits(b, 0, 4);
    // The flag is checked before any characters are stored, so segments of two texts do not mix.
    // The very first group has no earlier flag and counts as no toggle.
    if (rtAssemblyFlag && *rtAssemblyFlag != flag) {
        rt.Clear();
        ++rtGeneration;
        if (station.rtPlus)
            station.rtPlus->tags.clear();
    }
    rtAssemblyFlag = flag;
    if (segment == 0)
        rt.StartRound();
    if (versionB) {
        // Sixteen segments of two characters make 32 in version B; version A has four per segment,
        // hence 64.
        if (group.Has(3))
            rt.Receive(2 * segment, Characters(group.blocks[3]), 32);
    } else {
        if (group.Has(2))
            rt.Receive(4 * segment, Characters(group.blocks[2]), 64);
        if (group.Has(3))
            rt.Receive(4 * segment + 2, Characters(group.blocks[3]), 64);
    }
    if (std::optional<std::vector<std::uint8_t>> whole = rt.TakeComplete()) {
        rtCodes = std::move(*whole);
        // This also makes the codes usable for tags again after RtPlus has reset the mark.
        rtCodesGeneration = rtGeneration;
        station.rt = RdsCharacterSet::ToUtf8(rtCodes);
        station.rtFlag = flag;
        Record(rtHistory, station.rt, group.time);
        ResolveRtPlus();
    }
}

void RdsGroupParser::Application(const RdsGroup& group)
{
    if (!group.Has(2) || !group.Has(3))
        return;
    // Block B's low five bits name the group type on the same scale as Type(): 22 is 11A.
    const RdsApplication application{Bits(group.blocks[1], 0, 5), group.blocks[3], group.blocks[2]};
    const auto same = std::find_if(station.applications.begin(), station.applications.end(),
                                   [&](const RdsApplication& a) { return a.aid == application.aid; });
    // One entry per AID, so an application that moves to another group type replaces its old
    // entry.
    if (same == station.applications.end())
        station.applications.push_back(application);
    else
        *same = application;
    if (application.aid == rtPlusAid)
        rtPlusGroup = application.groupType;
}

void RdsGroupParser::ClockTime(const RdsGroup& group)
{
    if (!group.Has(2) || !group.Has(3))
        return;
    const std::uint16_t b = group.blocks[1], c = group.blocks[2], d = group.blocks[3];
    RdsClockTime clock{};
    clock.time = group.time;
    // The day number has 17 bits, two from block B and 15 from C; the hour likewise straddles C
    // and D.
    clock.modifiedJulianDay = (Bits(b, 0, 2) << 15) | Bits(c, 1, 15);
    clock.hour = (Bits(c, 0, 1) << 4) | Bits(d, 12, 4);
    clock.minute = Bits(d, 6, 6);
    // Bit 5 is the sign: low six bits of 100010 give −2, one hour behind UTC. The offset is only
    // stored; date and hour stay in UTC.
    clock.localOffsetHalfHours = (Bits(d, 5, 1) ? -1 : 1) * Bits(d, 0, 5);
    // Five bits reach 31 and six reach 63, so impossible times are rejected before anything is
    // stored.
    if (clock.hour > 23 || clock.minute > 59)
        return;
    // Day 0 of the modified Julian count is 1858-11-17; 1970-01-01 is day 40587.
    using namespace std::chrono;
    const year_month_day date{sys_days{days{clock.modifiedJulianDay - 40587}}};
    clock.year = static_cast<int>(date.year());
    clock.month = static_cast<int>(static_cast<unsigned>(date.month()));
    clock.day = static_cast<int>(static_cast<unsigned>(date.day()));
    station.clockTime = clock;
    clockTimes.push_back(clock);
}

void RdsGroupParser::Ptyn(const RdsGroup& group)
{
    const std::uint16_t b = group.blocks[1];
    const bool flag = Bits(b, 4, 1) != 0;
    const int segment = Bits(b, 0, 1);
    // station.ptyn keeps the old name until the new one is whole: two segments of four characters.
    if (ptynFlag && *ptynFlag != flag)
        ptyn.Clear();
    ptynFlag = flag;
    if (segment == 0)
        ptyn.StartRound();
    if (group.Has(2))
        ptyn.Receive(4 * segment, Characters(group.blocks[2]), 8);
    if (group.Has(3))
        ptyn.Receive(4 * segment + 2, Characters(group.blocks[3]), 8);
    if (const std::optional<std::vector<std::uint8_t>> whole = ptyn.TakeComplete())
        station.ptyn = RdsCharacterSet::ToUtf8(*whole);
}

void RdsGroupParser::RtPlus(const RdsGroup& group)
{
    // The second tag straddles blocks C and D, so both are required.
    if (!group.Has(2) || !group.Has(3))
        return;
    const std::uint16_t b = group.blocks[1], c = group.blocks[2], d = group.blocks[3];
    const bool toggle = Bits(b, 4, 1) != 0;
    if (!station.rtPlus || station.rtPlus->itemToggle != toggle) {
        // A new item on a RadioText that has not changed since the last
        // item began: its own text, if it comes with a new one, is still to
        // come (the transmitter's RT groups after this one toggle A/B), so
        // its tags wait for a whole text taken from now on.
        if (station.rtPlus && itemGeneration == rtGeneration)
            rtCodesGeneration.reset();
        // If the text toggled before the item did, the generations differ, and a text already
        // complete stays usable for the new tags.
        itemGeneration = rtGeneration;
        station.rtPlus = RdsRtPlus{toggle, false, {}};
    }
    station.rtPlus->itemRunning = Bits(b, 3, 1) != 0;
    // Two tags: content type (6 bits), start (6) and length − 1 (6, then 5).
    const struct {
        int type, start, extra;
    } tags[2] = {
        {(Bits(b, 0, 3) << 3) | Bits(c, 13, 3), Bits(c, 7, 6), Bits(c, 1, 6)},
        {(Bits(c, 0, 1) << 5) | Bits(d, 11, 5), Bits(d, 5, 6), Bits(d, 0, 5)},
    };
    std::vector<RdsRtPlusTag>& current = station.rtPlus->tags;
    for (const auto& tag : tags) {
        // Type 0 marks an unused place and leaves the tags already gathered alone.
        if (tag.type == 0)
            continue;
        // One tag per content type, in ascending order: tags from several groups add up, and a
        // type sent again only moves its span.
        auto same = std::find_if(current.begin(), current.end(),
                                 [&](const RdsRtPlusTag& t) { return t.contentType == tag.type; });
        if (same == current.end())
            same = current.insert(std::upper_bound(current.begin(), current.end(), tag.type,
                                                   [](int type, const RdsRtPlusTag& t) { return type < t.contentType; }),
                                  RdsRtPlusTag{tag.type, 0, 0, {}});
        same->start = tag.start;
        // A start of 5 with an extra of 3 covers the four characters 5 to 8.
        same->length = tag.extra + 1;
    }
    ResolveRtPlus();
}

// Rebuilds every tag's text, so it must run after any change to tags or codes. A reset
// rtCodesGeneration equals no generation and leaves all of them empty.
void RdsGroupParser::ResolveRtPlus()
{
    if (!station.rtPlus)
        return;
    // Until the text the tags were sent with is complete, the last one
    // complete is the text before it.
    const bool ownText = rtCodesGeneration == rtGeneration;
    for (RdsRtPlusTag& tag : station.rtPlus->tags) {
        const auto end = static_cast<std::size_t>(tag.start + tag.length);
        // Positions count codes as sent, not UTF-8 bytes, so the span is cut before conversion. A
        // tag reaching past the end gets no text rather than a shortened one.
        tag.text = ownText && end <= rtCodes.size()
                       ? RdsCharacterSet::ToUtf8(std::span(rtCodes).subspan(static_cast<std::size_t>(tag.start),
                                                                             static_cast<std::size_t>(tag.length)))
                       : std::string();
    }
}

}
