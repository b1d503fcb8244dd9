// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

// What tarnex-encode tells its operator, on standard error. Events (state
// changes) and errors are one line each, stamped with the UTC time to the
// millisecond, for the system journal or a log file:
//   2026-12-22T10:00:00.123Z tarnex-encode: on air on 'system', stereo, 50 µs
//   2026-12-22T10:00:09.871Z tarnex-encode: error: control: unknown command 'FOO'
// On a terminal a status line below them is redrawn in place; an event line
// goes above it. Quiet keeps only the errors.
class Journal {
public:
    Journal(bool terminal, bool quiet);
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    // Leaves the terminal at the start of an empty line.
    ~Journal();

    void Event(std::string_view text);
    void Error(std::string_view text);
    // Drawn only on a terminal and without quiet.
    void Status(std::string_view line);

    bool ShowsStatus() const { return terminal && !quiet; }

private:
    void Line(std::string_view text);
    void Write(std::string_view bytes);
    void ClearStatus();

    bool terminal;
    bool quiet;
    std::string status;   // the status line on screen, empty when none
};
