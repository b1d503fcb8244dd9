// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// What the service manager learns of the program (systemd's notification
// protocol, through libsystemd's sd_notify), when it started the program
// with NOTIFY_SOCKET set; without it every call does nothing.
//
//   READY=1      once the stream is first on air
//   STATUS=…     the state in a few words, when it changes, at most once
//                per statusInterval (the last change always arrives)
//   WATCHDOG=1   every half of WATCHDOG_USEC, from the main loop, while it
//                turns and its work in the audio library is not stuck
//   STOPPING=1   when a stop begins
//
// A main loop that stops turning, or an audio library that does not return,
// stops the pings, and the service manager's watchdog ends the program.
class ServiceNotifier {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto statusInterval = std::chrono::seconds(1);

    // Reads WATCHDOG_USEC (for this process) as sd_watchdog_enabled does.
    ServiceNotifier();

    void Ready();
    void Stopping();
    void Status(std::string_view state, Clock::time_point now);
    // At every turn of the main loop: the watchdog's ping when it is due and
    // `alive`, a status change held back when its time has come.
    void Tick(Clock::time_point now, bool alive);
    // When the main loop must turn next at the latest, for the watchdog.
    std::optional<Clock::time_point> Due() const;

private:
    void Send(const std::string& message);

    bool ready = false;
    std::optional<Clock::duration> pingInterval;
    Clock::time_point nextPing;
    std::string sentStatus;
    std::optional<std::string> heldStatus;
    Clock::time_point nextStatus;
};
