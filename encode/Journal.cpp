// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/Journal.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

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

Journal::Journal(bool terminal, bool quiet) : terminal(terminal), quiet(quiet)
{
}

Journal::~Journal()
{
    ClearStatus();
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
    if (!ShowsStatus())
        return;
    status = line;
    std::string redraw = "\r";
    redraw.append(status).append("\x1b[K");
    Write(redraw);
}

void Journal::Line(std::string_view text)
{
    // The status line makes way for the event and comes back below it.
    std::string bytes = status.empty() ? "" : "\r\x1b[K";
    bytes.append(UtcStamp()).append(" tarnex-encode: ").append(text).append("\n");
    if (!status.empty())
        bytes.append(status).append("\x1b[K");
    Write(bytes);
}

void Journal::ClearStatus()
{
    if (status.empty())
        return;
    Write("\r\x1b[K");
    status.clear();
}

void Journal::Write(std::string_view bytes)
{
    // One write per line, so that lines of other writers to the same
    // standard error (the audio library's) do not cut into it.
    while (!bytes.empty()) {
        const ssize_t written = write(STDERR_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}
