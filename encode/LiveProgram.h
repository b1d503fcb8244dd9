// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/StopSignals.h"
#include "encode/ControlChannel.h"
#include "encode/ControlCommands.h"
#include "encode/Journal.h"
#include "encode/LiveSettings.h"
#include "encode/LiveStream.h"
#include "encode/StateFile.h"

// One run of tarnex-encode after its command line: the stream on the chosen
// device, the control channel, and the event loop on the main thread that
// waits for signals and control lines, redraws the status line, watches the
// stream and reopens it when the audio server ended it.
class LiveProgram {
public:
    using Clock = std::chrono::steady_clock;
    // How often the loop looks at the stream and redraws the status line.
    static constexpr auto tick = std::chrono::milliseconds(250);
    // How often a lost stream is tried again.
    static constexpr auto retry = std::chrono::seconds(2);
    // How often the RDS clock time is tied to this machine's clock again.
    static constexpr auto clockInterval = std::chrono::seconds(60);
    // The shortest time between two journal lines about over- and underruns.
    static constexpr auto troubleInterval = std::chrono::seconds(10);

    // Opens the device and the control channel; throws std::runtime_error
    // (a DeviceError, a ControlError) with the whole reason when either
    // cannot be had. `signals` must exist before anything starts a thread.
    LiveProgram(const LiveSettings& settings, cli::StopSignals& signals, Journal& journal);

    // Runs until a stop signal (exit status 0) or, without reconnection, until
    // the stream is lost (1).
    int Run();

private:
    void Open();
    // False when the program should end.
    bool Watch(Clock::time_point now);
    void Reopen(Clock::time_point now);
    void ReportTrouble(Clock::time_point now);
    std::string Describe() const;
    // The test signal on air, loudly: "TEST SIGNAL left 1000 Hz 90 % ON AIR".
    std::string TestOnAir() const;
    ControlCommands::Fields StatusReply();
    std::string StatusLine();

    const LiveSettings& settings;
    cli::StopSignals& signals;
    Journal& journal;
    LiveStream stream;
    std::string device;
    ControlCommands commands;
    std::optional<StateFile> state;
    std::optional<ControlChannel> control;
    // Set while the stream is lost: since when, and when to try again.
    std::optional<Clock::time_point> lostSince;
    Clock::time_point nextAttempt;
    bool attemptReported = false;
    Clock::time_point nextClock;
    int recoveries = 0;
    // The over- and underruns the journal has told of, and when it may next.
    LiveStream::Counts reported{};
    Clock::time_point nextTroubleReport;
};
