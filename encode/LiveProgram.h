// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "cli/StopSignals.h"
#include "encode/AudioWorker.h"
#include "encode/ControlChannel.h"
#include "encode/ControlCommands.h"
#include "encode/Journal.h"
#include "encode/LibraryMessages.h"
#include "encode/LiveSettings.h"
#include "encode/LiveStream.h"
#include "encode/ServiceNotifier.h"
#include "encode/StateFile.h"

// One run of tarnex-encode after its command line: the stream on the chosen
// device, the control channel, and the event loop on the main thread that
// waits for signals, control lines and its own journal's reader, redraws the
// status line, tells the service manager how it is, watches the stream and
// reopens it when the audio server ended it.
//
// The main loop never waits for the audio library: a reopening, and the
// closing at the end, run on the audio worker, and meanwhile the loop goes
// on answering STATUS (state=reopening) and acting on stop signals. A
// library that has not let go of the stream `stopBound` after a stop
// request is left behind: the program says so and exits all the same.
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
    // The longest a stop waits for the audio library to close the stream.
    static constexpr auto stopBound = std::chrono::seconds(5);
    // An opening or closing that has not returned after this long is
    // stuck: the watchdog's pings stop, for the service manager to restart
    // the program.
    static constexpr auto stuckAfter = std::chrono::seconds(15);

    // Opens the device and the control channel; throws std::runtime_error
    // (a DeviceError, a ControlError) with the whole reason when either
    // cannot be had. `signals` must exist before anything starts a thread.
    // `messages` are told in the journal as they come.
    LiveProgram(const LiveSettings& settings, cli::StopSignals& signals, Journal& journal,
                LibraryMessages& messages);

    // Runs until a stop signal (exit status 0) or, without reconnection, until
    // the stream is lost (1). When the audio library does not let go of the
    // stream within stopBound, it does not return: the program exits with 1.
    int Run();

private:
    // What one reopening on the audio worker came to.
    struct Attempt {
        bool opened = false;
        std::string error;
    };

    void Open();
    // False when the program should end.
    bool Watch(Clock::time_point now);
    void StartReopen(Clock::time_point now);
    // On the audio worker.
    Attempt Reopen();
    void EndReopen();
    // Closes the stream on the audio worker and ends the run with `status`,
    // after `said` in the journal.
    int Stop(int status, const std::string& said);
    void ReportTrouble(Clock::time_point now);
    void NoteBlocks(Clock::time_point now);
    std::string Describe() const;
    // The test signal on air, loudly: "TEST SIGNAL left 1000 Hz 90 % ON AIR".
    std::string TestOnAir() const;
    ControlCommands::Fields StatusReply();
    std::string StatusLine();
    std::string ServiceState() const;
    void StallForTest(Clock::time_point now);

    const LiveSettings& settings;
    cli::StopSignals& signals;
    Journal& journal;
    LibraryMessages& messages;
    ServiceNotifier notifier;
    std::unique_ptr<LiveStream> stream;
    std::string device;
    ControlCommands commands;
    std::optional<StateFile> state;
    std::optional<ControlChannel> control;
    AudioWorker worker;
    // Written by the reopening on the worker, read once it has ended.
    Attempt attempt;
    bool stuckReported = false;
    // Set while the stream is lost: since its last block, and when to try again.
    std::optional<Clock::time_point> lostSince;
    Clock::time_point nextAttempt;
    bool attemptReported = false;
    Clock::time_point nextClock;
    int recoveries = 0;
    // The block count as the loop last saw it move, and when.
    std::uint64_t blocksSeen = 0;
    Clock::time_point blocksMoved;
    // The over- and underruns the journal has told of, and when it may next.
    LiveStream::Counts reported{};
    Clock::time_point nextTroubleReport;
    // TARNEX_TEST_STALL_MAIN_LOOP=AFTER,FOR: the loop stops turning for FOR
    // seconds once AFTER seconds on air have passed, as a wedged loop would.
    std::optional<Clock::time_point> stallAt;
    Clock::duration stallFor{};
};
