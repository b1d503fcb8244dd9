// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/NumberText.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace number_text {

namespace {

// Turns a value that would print as zero into a true zero, so that −0.004 at two decimals does not
// become "−0.00". Other values pass unchanged.
double Rounded(double value, int decimals)
{
    const double step = std::pow(10.0, -decimals);
    return std::fabs(value) < step / 2.0 ? 0.0 : value;
}

// Drops the sign, because the callers put their own "−" in front.
std::string Magnitude(double value, int decimals)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << std::fabs(value);
    return text.str();
}

}

std::string Number(double value, int decimals)
{
    value = Rounded(value, decimals);
    return (value < 0.0 ? "−" : "") + Magnitude(value, decimals);
}

std::string Signed(double value, int decimals)
{
    value = Rounded(value, decimals);
    // The sign is chosen after Rounded, so a printed zero has none.
    return (value < 0.0 ? "−" : value > 0.0 ? "+" : "") + Magnitude(value, decimals);
}

std::string Clock(double seconds, int decimals)
{
    const auto scale = static_cast<long long>(std::pow(10.0, decimals));
    // Rounding once, before the split, lets the carry run through: 59.96 at one decimal becomes
    // 600 tenths, hence "0:01:00.0".
    const auto units = static_cast<long long>(std::floor(seconds * static_cast<double>(scale) + 0.5));
    const long long whole = units / scale;
    std::ostringstream text;
    text << whole / 3600 << ':' << std::setfill('0') << std::setw(2) << whole / 60 % 60 << ':' << std::setw(2)
         << whole % 60;
    if (decimals > 0)
        text << '.' << std::setw(decimals) << units % scale;
    return text.str();
}

}
