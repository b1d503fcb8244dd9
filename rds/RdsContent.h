// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

// Everything the RDS generator puts on air, as one fixed-size value in the
// codes it is sent in: the control thread builds it (RdsSettings::Build) and
// hands it to the audio thread whole (LatestValue), so nothing in it points
// anywhere or allocates. Texts are in the RDS character set.
struct RtPlusTag {
    std::uint8_t contentType = 0;   // contentType: RT+ class, 1 item.title, 4 item.artist, 0 none
    std::uint8_t start = 0;         // start: first character within the RadioText, 0…63
    std::uint8_t length = 0;        // length: characters, 1…64 (tag 1) or 1…32 (tag 2); 0 for no tag
    bool operator==(const RtPlusTag&) const = default;
};

// N space characters, as a text field holds when nothing is set.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> Spaces()
{
    std::array<std::uint8_t, N> a{};
    a.fill(' ');
    return a;
}

struct RdsContent {
    static constexpr int psLength = 8;
    static constexpr int radioTextLength = 64;
    static constexpr int ptynLength = 8;
    static constexpr int maxFrequencies = 25;

    std::uint16_t pi = 0;                             // pi: programme identification
    std::array<std::uint8_t, psLength> ps = Spaces<psLength>();   // ps: programme service name, space-padded
    std::uint8_t pty = 0;                             // pty: programme type, 0…31
    bool tp = false;                                  // tp: traffic programme
    bool ta = false;                                  // ta: traffic announcement now
    bool music = true;                                // music: music (true) or speech (false)
    std::uint8_t di = 0;                              // di: decoder identification d3…d0 (d0 stereo)
    std::uint8_t frequencyCount = 0;                  // frequencyCount: AF list length, 0…25
    std::array<std::uint8_t, maxFrequencies> frequencies{};   // frequencies: AF codes 1…204 (87.6…107.9 MHz)
    std::uint8_t textLength = 0;                      // textLength: characters, 0 (no RadioText) … 64
    std::array<std::uint8_t, radioTextLength> radioText = Spaces<radioTextLength>();
    bool hasEcc = false;                              // hasEcc: send 1A groups
    std::uint8_t ecc = 0;                             // ecc: extended country code
    bool hasPtyn = false;                             // hasPtyn: send 10A groups
    std::array<std::uint8_t, ptynLength> ptyn = Spaces<ptynLength>();   // ptyn: programme type name, space-padded
    bool rtPlus = false;                              // rtPlus: send 3A announcements and 11A tags
    std::array<RtPlusTag, 2> tags{};                  // tags: RT+ tags within radioText (tag 1, tag 2)
    bool clockTime = false;                           // clockTime: send 4A once a minute (needs a clock)
    double level = 2.0 / 75.0;                        // level: peak of the RDS term, of full modulation, 0.01…0.10

    bool operator==(const RdsContent&) const = default;
};
