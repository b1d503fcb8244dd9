// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "measure/MpxReport.h"

// The analyzer's report as a table for people: one section per subject,
// every level in % of full deviation and in kHz, and the deviation and MPX
// power over time in rows of 1 s up to 1 h, whichever keeps the table
// within 30 rows.
namespace mpx_table {

std::string Render(const MpxReport& report);

// The length of a row of the table over time, in seconds, for a recording
// of this many seconds.
std::size_t RowSeconds(std::size_t seconds);

}
