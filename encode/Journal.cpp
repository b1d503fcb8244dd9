// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/Journal.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

// Seconds and milliseconds come from one reading of the clock, so they belong together: 1234567 ms
// since the epoch is second 1234 and .567.
std::string UtcStamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
    return stamp;
}

}

Journal::Journal(bool terminal, bool quiet) : terminal(terminal), quiet(quiet), output(STDERR_FILENO)
{
}

Journal::~Journal()
{
    Finish();
}

// The erasing of the status line is queued first, so that Drain sends it too. The destructor may
// call this a second time: `status` is then empty unless drawn again, and only what is still
// queued is waited for.
void Journal::Finish()
{
    ClearStatus();
    output.Drain(lastWait);
}

void Journal::Event(std::string_view text)
{
    if (!quiet)
        Line(text);
}

void Journal::Error(std::string_view text)
{
    Line("error: " + std::string(text));
}

void Journal::Status(std::string_view line)
{
    // A redraw is skipped while anything is queued, since it would be stale by the time it was
    // read and would take room from lines.
    if (!ShowsStatus() || output.Waiting())
        return;
    status = line;
    std::string redraw = "\r";
    // The escape sequence erases to the end of the row, which removes the tail of a longer status
    // drawn before.
    redraw.append(status).append("\x1b[K");
    output.Put(std::move(redraw), false);
}

void Journal::AddWaits(std::vector<pollfd>& waits) const
{
    if (output.Waiting())
        waits.push_back(pollfd{output.Descriptor(), POLLOUT, 0});
}

void Journal::Serve()
{
    output.Flush();
    for (const std::string& summary : repeats.Expired(RepeatLimit::Clock::now()))
        Put(summary);
    // The count is told only once the queue is empty, so the note about dropped lines has room
    // itself.
    if (output.Waiting())
        return;
    if (const std::uint64_t dropped = output.TakeDropped())
        Put("journal: " + std::to_string(dropped) + " line" + (dropped == 1 ? "" : "s") +
            " dropped while standard error was blocked");
}

// Windows that are over are summed up before the new text is admitted, both by the same `now`. The
// summaries go straight to Put, so they are not limited in turn.
void Journal::Line(std::string_view text)
{
    const auto now = RepeatLimit::Clock::now();
    for (const std::string& summary : repeats.Expired(now))
        Put(summary);
    if (repeats.Admit(text, now))
        Put(text);
}

void Journal::Put(std::string_view text)
{
    // The status line makes way for the line and comes back below it.
    std::string bytes = status.empty() ? "" : "\r\x1b[K";
    // The limit applies to the text alone; stamp, program name and newline come on top.
    bytes.append(UtcStamp()).append(" tarnex-encode: ").append(text.substr(0, longestLine)).append("\n");
    if (!status.empty())
        bytes.append(status).append("\x1b[K");
    output.Put(std::move(bytes), true);
}

void Journal::ClearStatus()
{
    if (status.empty())
        return;
    output.Put("\r\x1b[K", false);
    // Emptied so that the next Put does not draw the old status again.
    status.clear();
}
