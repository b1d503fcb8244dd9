// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Keeps a flood of journal lines of one kind down to a few a second. Lines
// are of one kind when they differ only in their quoted parts and numbers
// ("control FIFO: PS 'A'" and "control FIFO: PS 'B'"). Of each kind the
// first `burst` lines in a window of `window` pass; the rest are held back
// and counted, and once the window is over one summary line tells how many
// were left out and shows the last of them. Up to `kinds` kinds are counted
// at once; a line of a further kind passes.
class RepeatLimit {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int burst = 10;
    static constexpr auto window = std::chrono::seconds(1);
    static constexpr std::size_t kinds = 32;

    // Whether `line` may be written now; a line held back is counted.
    bool Admit(std::string_view line, Clock::time_point now);
    // The summaries of the windows that are over by `now`, in the order
    // their kinds first came; those windows are forgotten.
    std::vector<std::string> Expired(Clock::time_point now);

    // The kind of a line: each quoted part and each run of digits as one mark.
    static std::string Shape(std::string_view line);

private:
    struct Kind {
        std::string shape;
        Clock::time_point since;
        int passed = 0;
        std::uint64_t held = 0;
        std::string last;   // the last line held back
    };
    std::vector<Kind> table;
};
