// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analyzer/MeasureCommandLine.h"

// tarnex-measure --jack PORT: watches a live composite until stopped (a
// stop signal, --seconds, or an alarm that --fail-on names):
//
//   JACK port ─ JackInput (callback → SampleRing) ─┐
//                                                  worker, every 50 ms:
//   ring ─ LiveAnalyzer ─ MonitorSecond ─ MonitorAlarms ─┬─ journal line on standard error
//                               │                        ├─ AlarmCommand
//                               │                        └─ exit status with --fail-on
//                               └─ status line, change line or JSON line on standard output
//
// Once a second the worker also judges the input itself: a server that
// went away, a port that nothing feeds, or samples that stopped coming.
// While the input is lost it tries to reach the port again every second,
// and begins the analysis afresh once it has.
namespace live_monitor {

// Exit status when an alarm that --fail-on names is raised.
inline constexpr int alarmStatus = 3;

int Run(const MeasureSettings& settings);

}
