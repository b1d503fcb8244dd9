// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ServiceNotifier.h"

#include <systemd/sd-daemon.h>

#include <cstdint>

// Sends state, readiness and watchdog pings to the service manager. Status sends a changed state
// at once or holds the newest one until the interval is over; Tick sends what has come due, and
// Due tells the caller when that will be. The ping interval is half the watchdog's time, and stays
// unset without a watchdog, so that no pings are sent.
ServiceNotifier::ServiceNotifier()
{
    std::uint64_t micros = 0;
    if (sd_watchdog_enabled(0, &micros) > 0 && micros > 0)
        pingInterval = std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(micros / 2));
    nextPing = Clock::now();
}

void ServiceNotifier::Send(const std::string& message)
{
    sd_notify(0, message.c_str());
}

void ServiceNotifier::Ready()
{
    if (ready)
        return;
    ready = true;
    Send("READY=1");
}

void ServiceNotifier::Stopping()
{
    Send("STOPPING=1\nSTATUS=stopping");
}

void ServiceNotifier::Status(std::string_view state, Clock::time_point now)
{
    // Back at the state last sent, a held one is out of date: after A sent and B held, a new A
    // sends nothing.
    if (state == sentStatus) {
        heldStatus.reset();
        return;
    }
    if (now < nextStatus) {
        heldStatus = std::string(state);
        return;
    }
    heldStatus.reset();
    sentStatus = state;
    nextStatus = now + statusInterval;
    // One line: a newline would start another assignment.
    std::string line(state);
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    Send("STATUS=" + line);
}

void ServiceNotifier::Tick(Clock::time_point now, bool alive)
{
    if (heldStatus && now >= nextStatus) {
        // A copy, because Status resets heldStatus while its argument is still in use.
        const std::string state = *heldStatus;
        Status(state, now);
    }
    if (pingInterval && alive && now >= nextPing) {
        Send("WATCHDOG=1");
        nextPing = now + *pingInterval;
    }
}

std::optional<ServiceNotifier::Clock::time_point> ServiceNotifier::Due() const
{
    std::optional<Clock::time_point> due;
    if (pingInterval)
        due = nextPing;
    if (heldStatus && (!due || nextStatus < *due))
        due = nextStatus;
    return due;
}
