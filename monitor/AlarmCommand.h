// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

// A program the monitor runs for every alarm raised or cleared, with the
// alarm in its environment:
//
//   TARNEX_ALARM         the alarm's name (pilot-lost, …)
//   TARNEX_ALARM_STATE   raised or cleared
//   TARNEX_ALARM_REASON  what the monitor measured
//   TARNEX_ALARM_SOURCE  the port watched
//   TARNEX_ALARM_TIME    when, UTC
//
// It is started by fork and execve, never through a shell, with no
// arguments, standard input, output and error on /dev/null (so that
// nothing it writes can hold the monitor up) and none of the monitor's
// other descriptors. Never more than one runs at a time: the next waits in
// a short queue (further ones are dropped and said so), and one that runs
// longer than its time is killed with its process group. Poll reaps.
class AlarmCommand {
public:
    static constexpr std::size_t queueLength = 16;
    static constexpr std::chrono::milliseconds defaultTimeLimit{10000};

    struct Alarm {
        std::string name;
        bool raised;
        std::string reason;
        std::string source;
        std::string time;
    };

    // path: an executable file; throws std::runtime_error otherwise.
    // timeLimit: how long one run may take before it is killed.
    explicit AlarmCommand(std::string path, std::chrono::milliseconds timeLimit = defaultTimeLimit);
    // Waits at most a second for a running command, then kills it.
    ~AlarmCommand();
    AlarmCommand(const AlarmCommand&) = delete;
    AlarmCommand& operator=(const AlarmCommand&) = delete;

    // Queues a run; false when the queue is full and the alarm is dropped.
    bool Run(Alarm alarm);
    // Reaps a command that ended, kills one over its time and starts the
    // next; a line for the journal about what happened, or "".
    std::string Poll();
    bool Busy() const { return child > 0; }

private:
    // False, with errno, when the command could not be started.
    bool Start(const Alarm& alarm);

    std::string path;
    std::chrono::milliseconds timeLimit;
    std::deque<Alarm> queue;
    pid_t child = -1;
    std::chrono::steady_clock::time_point started;
};
