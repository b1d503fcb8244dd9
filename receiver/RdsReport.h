// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the RDS decoder found in a composite signal, as a program or a test
// reads it. Times are seconds from the first sample given to the decoder;
// texts are UTF-8.
namespace receiver {

// A text as it appeared: first complete at `time`.
struct RdsTimedText {
    std::string text;
    double time;
};

// Clock time and date of a 4A group, as sent (UTC), and when it arrived.
struct RdsClockTime {
    double time;                 // start of the group in the signal
    int modifiedJulianDay;       // 0 … 131071
    int year, month, day;        // the date of that day
    int hour, minute;            // UTC, 0–23 and 0–59
    int localOffsetHalfHours;    // local time = UTC + offset × 30 min, −31 … 31
};

// An open data application announced in a 3A group.
struct RdsApplication {
    int groupType;               // type × 2 + version (1 = B) of the group that carries it
    std::uint16_t aid;           // application identification
    std::uint16_t message;       // the announcement's message bits
};

// One RadioText Plus tag, resolved into the RadioText it refers to.
struct RdsRtPlusTag {
    int contentType;             // 1 = item.title, 4 = item.artist, … (RdsRtPlusClassName)
    int start, length;           // characters of the RadioText: [start, start + length)
    std::string text;            // those characters; empty while the RadioText is shorter, or not yet complete
};

struct RdsRtPlus {
    bool itemToggle = false;     // changes with every new item
    bool itemRunning = false;
    std::vector<RdsRtPlusTag> tags;   // of the current item and RadioText, ordered by content type
};

// The station as last decoded. A field stays empty until it has arrived.
struct RdsStation {
    std::optional<std::uint16_t> pi;
    std::optional<int> pty;                   // 0–31
    std::optional<bool> tp, ta;
    std::optional<bool> music;                // music/speech switch: true = music
    int di = 0;                               // decoder identification bits d0 (stereo) … d3 (dynamic PTY)
    int diReceived = 0;                       // the bits of `di` that have arrived
    std::string ps;                           // the last complete programme service name
    std::string rt;                           // the last complete RadioText (up to its 0x0D)
    std::optional<bool> rtFlag;               // its A/B flag: true = B
    std::optional<std::vector<int>> af;       // the last complete method-A list, kHz in the order sent; empty: "no AF"
    std::optional<std::uint8_t> ecc;          // extended country code (1A, variant 0)
    std::string ptyn;                         // the last complete programme type name
    std::optional<RdsClockTime> clockTime;    // the last 4A group
    std::vector<RdsApplication> applications; // open data applications, one per AID
    std::optional<RdsRtPlus> rtPlus;          // once RT+ has been announced and sent
};

// Blocks counted from the first block of the first synchronisation on. Every
// 26-bit slot since then is one of clean, corrected, uncorrectable or lost
// (no synchronisation while it passed).
struct RdsBlockCounts {
    std::uint64_t clean = 0;
    std::uint64_t corrected = 0;
    std::uint64_t uncorrectable = 0;
    std::uint64_t lost = 0;

    std::uint64_t Expected() const { return clean + corrected + uncorrectable + lost; }
    // Blocks with errors that could not be corrected, or not received in
    // synchronisation, over the blocks the duration held.
    double ErrorRate() const
    {
        return Expected() == 0 ? NAN : static_cast<double>(uncorrectable + lost) / static_cast<double>(Expected());
    }
};

// The 57 kHz subcarrier. Frequency and phase are NaN until measured. The
// data's differential coding leaves the carrier's sign unknown, so the
// phase is only known modulo 180°; it is given in (−45°, 135°], where the
// two relations the standard allows, in phase (0°) and in quadrature
// (90°), both lie well inside.
struct RdsCarrier {
    bool pilot = false;              // at the end of the signal, a 19 kHz pilot was there and the carrier referred to it
    double frequency = NAN;          // Hz
    double phaseDegrees = NAN;       // carrier phase minus three times the pilot's phase
    double rmsPercent = 0.0;         // the 54.6–59.4 kHz band's rms, % of full scale (±75 kHz)
    double peakPercent = 0.0;        // its peak envelope, % of full scale
};

struct RdsReport {
    bool synchronised = false;                // in block synchronisation at the end of the signal
    RdsStation station;
    std::vector<RdsTimedText> psHistory;      // every distinct complete PS, when it first appeared
    std::vector<RdsTimedText> rtHistory;      // every distinct complete RadioText, likewise
    std::vector<RdsClockTime> clockTimes;     // every 4A group received
    std::array<std::uint64_t, 32> groups{};   // groups by type × 2 + version (1 = B), block B intact
    RdsBlockCounts blocks;
    RdsCarrier carrier;
};

// "0A", "11A", "15B" for type × 2 + version.
std::string RdsGroupName(int groupType);

// "item.title" for 1, "item.artist" for 4, …; "" for 0 and unknown classes.
std::string RdsRtPlusClassName(int contentType);

}
