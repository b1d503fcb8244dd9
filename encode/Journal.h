// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <poll.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "encode/JournalOutput.h"
#include "encode/RepeatLimit.h"

// What tarnex-encode tells its operator, on standard error. Events (state
// changes) and errors are one line each, stamped with the UTC time to the
// millisecond, for the system journal or a log file:
//   2026-12-22T10:00:00.123Z tarnex-encode: on air on 'system', stereo, 50 µs
//   2026-12-22T10:00:09.871Z tarnex-encode: error: control: unknown command 'FOO'
// On a terminal a status line below them is redrawn in place; an event line
// goes above it. Quiet keeps only the errors.
//
// The journal never waits for the reader of standard error (JournalOutput):
// while it is away lines queue up to a bound and are then dropped, and once
// it is back a line tells how many. A flood of lines of one kind is cut
// down to a few a second, with a summary (RepeatLimit).
class Journal {
public:
    // The longest line written; a longer text is cut.
    static constexpr std::size_t longestLine = 1024;
    // How long the destructor waits for the reader to take what is queued.
    static constexpr auto lastWait = std::chrono::seconds(1);

    Journal(bool terminal, bool quiet);
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    // Finish.
    ~Journal();
    // Leaves the terminal at the start of an empty line, and waits up to
    // lastWait for the reader to take what is queued.
    void Finish();

    void Event(std::string_view text);
    void Error(std::string_view text);
    // Drawn only on a terminal and without quiet, and only while no line
    // waits for the reader.
    void Status(std::string_view line);

    bool ShowsStatus() const { return terminal && !quiet; }

    // Standard error, while lines wait for its reader, for the main loop's poll.
    void AddWaits(std::vector<pollfd>& waits) const;
    // At every turn of the main loop: writes what the reader takes, ends
    // the repeat windows that are over with their summaries, and tells of
    // lines dropped once the reader has taken the rest.
    void Serve();

private:
    void Line(std::string_view text);
    void Put(std::string_view text);
    void ClearStatus();

    bool terminal;
    bool quiet;
    std::string status;   // the status line on screen, empty when none
    JournalOutput output;
    RepeatLimit repeats;
};
