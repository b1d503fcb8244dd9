// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace cli {

namespace {

// Draws the bar on standard error, with percent and drawn as the state between calls: one
// suppresses identical redraws, the other tells whether a line is still open.
constexpr int width = 40;

}

ProgressBar::ProgressBar(bool wanted, double totalSeconds)
    : shown(wanted && isatty(STDERR_FILENO) == 1), totalSeconds(totalSeconds)
{
}

ProgressBar::~ProgressBar()
{
    if (drawn)
        std::fputc('\n', stderr);
}

void ProgressBar::Show(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int now = static_cast<int>(fraction * 100.0);
    // percent starts at -1, so the first call draws even at 0.
    if (!shown || now == percent)
        return;
    percent = now;
    // A fraction of 0.5 gives 20 '#' and 20 '.'.
    const int filled = static_cast<int>(fraction * width);
    const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(width - filled), '.');
    std::fprintf(stderr, "\r[%s] %3d %%  %6.1f of %.1f s", bar.c_str(), percent, fraction * totalSeconds, totalSeconds);
    std::fflush(stderr);
    drawn = true;
}

void ProgressBar::Finish()
{
    Show(1.0);
    if (drawn)
        std::fputc('\n', stderr);
    // Keeps the destructor from ending the line twice.
    drawn = false;
}

}
