// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rds/ProgrammeClock.h"
#include "rds/RdsContent.h"

#include <array>
#include <cstdint>

// The group formats: each function gives the four 16-bit information words
// of one version A group (blocks 1…4, sent with offsets A, B, C, D). Block 1
// is always the PI; block 2 starts with the group type code, the version
// bit (0: A), TP and PTY, and its last five bits belong to the group type.
namespace groups {

using Group = std::array<std::uint16_t, 4>;

// 0A, basic tuning: PS characters 2·segment and 2·segment + 1, TA, MS, the
// DI bit of the segment (segment 0 carries d3 … segment 3 d0), and one pair
// of the AF list (afPair, see AfPair). segment: 0…3.
Group BasicTuning(const RdsContent& c, int segment, std::uint16_t afPair);
// Method A: the first pair is the count code 224 + N with the first
// frequency, then two frequencies a pair, the last one completed with the
// filler code 205. Without frequencies the one pair is 224 (none) and the
// filler. AfPairCount: 1…13; pair: 0…AfPairCount − 1.
int AfPairCount(const RdsContent& c);
std::uint16_t AfPair(const RdsContent& c, int pair);

// 1A, variant 0: the extended country code; no paging, linkage off, and the
// programme item number 0 (no item number).
Group ExtendedCountryCode(const RdsContent& c);

// 2A, RadioText: characters 4·segment … 4·segment + 3, with the A/B flag.
// A text shorter than 64 characters ends with the code 0x0D and spaces fill
// the rest of that segment; no segment after it is sent.
// RadioTextSegments: 1…16 (0 without RadioText); segment: below that.
Group RadioText(const RdsContent& c, int segment, bool abFlag);
int RadioTextSegments(const RdsContent& c);

// 3A, open data announcement of RT+ (application 0x4BD7) carried in 11A,
// template 0, no control bits.
Group RtPlusAnnouncement(const RdsContent& c);
inline constexpr std::uint16_t rtPlusApplication = 0x4BD7;

// 4A, clock time and date: MJD, UTC hour and minute, the local offset.
Group ClockTime(const RdsContent& c, const programme_clock::ClockFields& time);

// 10A, programme type name: characters 4·segment … 4·segment + 3 with the
// A/B flag. segment: 0, 1.
Group ProgrammeTypeName(const RdsContent& c, int segment, bool abFlag);

// 11A, RT+ tags: the item toggle bit, the item running bit (set while any
// tag is given), then tag 1 (6-bit class, 6-bit start, 6-bit length − 1) and
// tag 2 (6-bit class, 6-bit start, 5-bit length − 1); a missing tag is class
// 0 with start and length 0.
Group RtPlusTags(const RdsContent& c, bool itemToggle);

}
