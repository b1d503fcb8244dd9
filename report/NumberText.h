// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Numbers and times as the reports print them.
namespace number_text {

// Fixed decimals with a true minus sign, and no "−0.000" for a value that
// rounds to zero.
std::string Number(double value, int decimals);
// The same with a sign either way: "+1.20", "−0.35", "0.00".
std::string Signed(double value, int decimals);
// Seconds as h:mm:ss, with decimals of a second if asked for.
std::string Clock(double seconds, int decimals = 0);

}
