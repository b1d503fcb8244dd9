// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// What the live monitor found in one second of a composite. Levels are in
// full scale (1.0 = full deviation); NaN where a figure does not exist.
struct MonitorSecond {
    double end = 0.0;   // seconds of composite analysed since the input began, up to this second's end

    struct Pilot {
        bool present = false;    // in most of the second's 1/20 s blocks
        double frequency = 0.0;  // Hz, from its phase over the second; NaN without a steady pilot
        double amplitude = 0.0;  // mean over the blocks that held it
    } pilot;

    double peak = 0.0;          // the second's highest |x|
    double percentile = 0.0;    // its 99.9th percentile of |x|
    double powerDbr = 0.0;      // the MPX power over the window below
    std::size_t powerSeconds = 0;   // the window: the last 60 s, fewer until 60 s have passed
    double programmeDb = 0.0;   // programme power (0–15 kHz and 23–53 kHz) in dB of full scale's

    struct Rds {
        bool synchronised = false;          // at the second's end
        std::uint64_t goodBlocks = 0;       // clean or corrected in this second
        std::uint64_t expectedBlocks = 0;   // every block slot of this second since the first synchronisation
        double errorRate = 0.0;             // over the last 10 s, NaN before any synchronisation
        std::optional<std::uint16_t> pi;    // the last PI in this second that two groups in a row carried
        std::string ps;                     // the last complete programme service name
    } rds;
};
