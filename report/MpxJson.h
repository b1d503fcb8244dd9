// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "measure/MpxReport.h"

// The analyzer's report as one JSON object for scripts (schema
// "tarnex-measure/1", documented in the README): the same figures as the
// table, levels in % of full deviation and in kHz, and the per-second
// deviation and the 60 s MPX power windows in full.
namespace mpx_json {

std::string Render(const MpxReport& report);

}
