// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "encoder/Multiplexer.h"
#include "options/SignalSettings.h"

// The signal options on a path, before its SwitchOn (which takes the stereo
// switch and the pre-emphasis, and settles the gain and the test signal):
// the steep low-pass, the DC block, the gain and the test signal, as both
// programs set them. RDS is each program's own, as its clock is.
void SetUpPath(Multiplexer& path, const SignalSettings& settings);
