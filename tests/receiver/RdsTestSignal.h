// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An RDS transmitter written plainly from the standard, independent of the
// decoder and of the encoder's RDS generator: the oracle the decoder is
// tested against. Groups → checkwords with offset words (a shift register,
// as the standard draws it) → differential coding → biphase impulse pairs
// through the standard's cosine shaping → the 57 kHz carrier at three times
// a synthetic pilot's phase, with optional stereo programme and noise.

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace rdstest {

inline constexpr double bitRate = 57000.0 / 48.0;
inline constexpr int groupBits = 104;

// Four information words; block C takes offset C′ when block B says
// version B. `errors` are flipped in each 26-bit block as sent, before the
// differential coding.
struct Group {
    std::array<std::uint16_t, 4> blocks{};
    std::array<std::uint32_t, 4> errors{};
};

// The 10-bit checkword of a block: the information word shifted through
// the generator's feedback register, plus the offset word.
std::uint32_t Checkword(std::uint16_t information, std::uint32_t offsetWord);

// The offset words of A, B, C, C′, D.
inline constexpr std::uint32_t offsetA = 0x0FC, offsetB = 0x198, offsetC = 0x168, offsetCprime = 0x350, offsetD = 0x1B4;

// The data bits on air, first bit first: 104 per group.
std::vector<bool> Bits(const std::vector<Group>& groups);

struct Programme {
    double rms = 0.0;        // of each channel, full scale 1.0; 0: none
    double passEdge = 15000.0, stopEdge = 19000.0;   // its band, Hz
    unsigned seed = 1;
};

struct Modulation {
    int rate = 192000;
    double injection = 0.027;        // the RDS signal's largest possible peak, full scale
    double pilot = 0.09;             // peak; 0 for mono (no pilot)
    double pilotFrequency = 19000.0;
    double pilotPhase = 0.3;         // radians at t = 0
    double carrierLead = 0.0;        // radians: with a pilot, ahead of three times its phase; without, the carrier's phase at 0
    double carrierFrequency = 57000.0;   // without a pilot only
    double start = 0.01;             // seconds before the first bit's cell begins
    double end = 0.0;                // seconds after the last
    bool shaped = true;              // false: bare rectangular biphase symbols
    double ebN0Db = INFINITY;        // white noise: bit energy over noise density
    unsigned noiseSeed = 7;
    Programme programme{};
};

struct Composite {
    std::vector<double> samples;
    std::vector<double> envelope;    // the RDS signal alone before its carrier, amplitude · data
    double firstBit;                 // seconds: start of the first bit's cell
};

Composite Modulate(const std::vector<bool>& bits, const Modulation& modulation);

// Hand-written groups of a station.
struct Station {
    std::uint16_t pi = 0xD3C2;
    int pty = 10;
    bool tp = true;
};

std::uint16_t BlockB(const Station& station, int type, bool versionB, int low5);

// The four 0A groups of a programme service name (8 characters, as codes),
// with TA, MS and the DI bits d0 … d3, and AF code pairs for the four
// blocks C (205, 205 = fillers when none are given).
struct Switches {
    bool ta = false;
    bool music = true;
    int di = 0b0001;
};
std::vector<Group> PsGroups(const Station& station, const std::string& ps, const Switches& switches = {},
                            const std::vector<std::array<std::uint8_t, 2>>& af = {}, bool versionB = false);

// 2A (or 2B) groups of a RadioText: four (two) characters per segment, 0x0D
// after the text when it is shorter than the version's 64 (32).
std::vector<Group> RtGroups(const Station& station, const std::string& text, bool flagB, bool versionB = false);

Group ClockGroup(const Station& station, int modifiedJulianDay, int hour, int minute, int offsetHalfHours);
Group EccGroup(const Station& station, std::uint8_t ecc);
std::vector<Group> PtynGroups(const Station& station, const std::string& name, bool flagB);
Group ApplicationGroup(const Station& station, int groupType, std::uint16_t message, std::uint16_t aid);

struct Tag {
    int type, start, length;   // length in characters, ≥ 1
};
Group RtPlusGroup(const Station& station, int groupType, bool toggle, bool running, Tag first, Tag second);

}
