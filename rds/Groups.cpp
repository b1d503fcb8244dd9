// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/Groups.h"

namespace groups {
namespace {

// Block 2's first eleven bits: group type, version A, TP, PTY.
std::uint16_t Block2(const RdsContent& c, unsigned type, unsigned low5)
{
    // From the top: type in bits 15…12, version 0 in bit 11, TP in bit 10, PTY in bits 9…5 and the
    // group's own five bits below. The masks keep a large value out of its neighbours.
    return static_cast<std::uint16_t>((type << 12) | (unsigned{c.tp} << 10) | ((c.pty & 0x1Fu) << 5) | (low5 & 0x1Fu));
}

std::uint16_t Pair(std::uint8_t high, std::uint8_t low)
{
    return static_cast<std::uint16_t>((unsigned{high} << 8) | low);
}

constexpr std::uint8_t afNone = 224;
constexpr std::uint8_t afFiller = 205;
constexpr std::uint8_t endOfText = 0x0D;

}

Group BasicTuning(const RdsContent& c, int segment, std::uint16_t afPair)
{
    // DI goes out one bit per segment, highest first: segment 0 carries bit 3, segment 3 bit 0.
    // segment must be 0…3, as it also picks the two PS characters; segment 2 sends ps[4] and
    // ps[5].
    const unsigned diBit = (c.di >> (3 - segment)) & 1u;
    const unsigned low5 = (unsigned{c.ta} << 4) | (unsigned{c.music} << 3) | (diBit << 2) | unsigned(segment);
    return {c.pi, Block2(c, 0, low5), afPair, Pair(c.ps[2 * segment], c.ps[2 * segment + 1])};
}

int AfPairCount(const RdsContent& c)
{
    // The first pair holds the count and one frequency, the later ones two each: 0 or 1 frequency
    // takes one pair, 2 or 3 take two, 4 take three.
    return 1 + c.frequencyCount / 2;
}

std::uint16_t AfPair(const RdsContent& c, int pair)
{
    const int n = c.frequencyCount;
    if (pair == 0)
        return Pair(static_cast<std::uint8_t>(afNone + n), n > 0 ? c.frequencies[0] : afFiller);
    // Pair 1 starts at frequencies[1], pair 2 at frequencies[3]. With 2 frequencies, pair 1 is
    // frequencies[1] and the filler. pair must be below AfPairCount.
    const int first = 2 * pair - 1;
    return Pair(c.frequencies[first], first + 1 < n ? c.frequencies[first + 1] : afFiller);
}

Group ExtendedCountryCode(const RdsContent& c)
{
    return {c.pi, Block2(c, 1, 0), c.ecc, 0};
}

int RadioTextSegments(const RdsContent& c)
{
    if (c.textLength == 0)
        return 0;
    // A full text has no room for an end mark and needs none. A shorter one gets a place for it: 5
    // characters take 2 segments, and 8 take 3, the last holding just the mark and spaces.
    if (c.textLength == RdsContent::radioTextLength)
        return RdsContent::radioTextLength / 4;
    return c.textLength / 4 + 1;
}

Group RadioText(const RdsContent& c, int segment, bool abFlag)
{
    std::uint8_t chars[4];
    for (int i = 0; i < 4; ++i) {
        const int at = 4 * segment + i;
        // With 5 characters, segment 1 is the fifth character, the end mark and two spaces.
        chars[i] = at < c.textLength ? c.radioText[at] : at == c.textLength ? endOfText : ' ';
    }
    return {c.pi, Block2(c, 2, (unsigned{abFlag} << 4) | unsigned(segment)), Pair(chars[0], chars[1]),
        Pair(chars[2], chars[3])};
}

Group RtPlusAnnouncement(const RdsContent& c)
{
    // The application's group: type 11, version A (0), as five bits.
    constexpr unsigned applicationGroup = 11u << 1;
    return {c.pi, Block2(c, 3, applicationGroup), 0, rtPlusApplication};
}

Group ClockTime(const RdsContent& c, const programme_clock::ClockFields& t)
{
    // The offset is sent as sign and magnitude, not two's complement: −3 half hours gives sign 1
    // and offset 3.
    const unsigned offset = static_cast<unsigned>(t.offsetHalfHours < 0 ? -t.offsetHalfHours : t.offsetHalfHours);
    const unsigned sign = t.offsetHalfHours < 0 ? 1u : 0u;
    const auto hour = static_cast<unsigned>(t.hour);
    // The 17-bit day number spans two blocks, its top 2 bits here and the other 15 in block 3. The
    // hour is split as well: 17 (10001) puts its top 1 in bit 0 of block 3 and 0001 at the top of
    // block 4.
    return {c.pi, Block2(c, 4, (t.mjd >> 15) & 0x3u),
        static_cast<std::uint16_t>(((t.mjd & 0x7FFFu) << 1) | (hour >> 4)),
        static_cast<std::uint16_t>(((hour & 0xFu) << 12) | (static_cast<unsigned>(t.minute) << 6) | (sign << 5) |
                                   (offset & 0x1Fu))};
}

Group ProgrammeTypeName(const RdsContent& c, int segment, bool abFlag)
{
    // Segment 0 sends characters 0…3 and segment 1 characters 4…7; no other segment is valid.
    const std::uint8_t* chars = &c.ptyn[4 * segment];
    return {c.pi, Block2(c, 10, (unsigned{abFlag} << 4) | unsigned(segment)), Pair(chars[0], chars[1]),
        Pair(chars[2], chars[3])};
}

Group RtPlusTags(const RdsContent& c, bool itemToggle)
{
    const RtPlusTag& one = c.tags[0];
    const RtPlusTag& two = c.tags[1];
    const bool running = one.length > 0 || two.length > 0;
    // The field holds the length less one, so a single character is sent as 0; an empty tag also
    // gives 0 rather than wrapping round.
    const auto lengthField = [](const RtPlusTag& t) { return t.length > 0 ? unsigned(t.length - 1) : 0u; };
    const unsigned type1 = one.contentType & 0x3Fu;
    const unsigned type2 = two.contentType & 0x3Fu;
    const unsigned low5 = (unsigned{itemToggle} << 4) | (unsigned{running} << 3) | (type1 >> 3);
    // Both content types straddle a block boundary: type1 = 12 (001100) leaves 001 in block 2 and
    // 100 here, and the top bit of type2 ends this block.
    const auto block3 = static_cast<std::uint16_t>(((type1 & 0x7u) << 13) | ((one.start & 0x3Fu) << 7) |
                                                   ((lengthField(one) & 0x3Fu) << 1) | (type2 >> 5));
    // The second tag's length has five bits against the first one's six, so it can express at most
    // 32 characters.
    const auto block4 = static_cast<std::uint16_t>(((type2 & 0x1Fu) << 11) | ((two.start & 0x3Fu) << 5) |
                                                   (lengthField(two) & 0x1Fu));
    return {c.pi, Block2(c, 11, low5), block3, block4};
}

}
