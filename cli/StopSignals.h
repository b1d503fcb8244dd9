// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace cli {

// SIGINT, SIGTERM and SIGHUP as something to wait for: blocked in the
// constructor's thread and every thread started after it (so it comes
// before a library starts any), and read from a descriptor that the
// program's waits poll. One ignored at start stays ignored (nohup). SIGPIPE
// is ignored: a reader that went away shows as EPIPE. They stay blocked for
// good, so that a second signal cannot end the cleanup after the first; a
// program that should end by the signal calls EndBy last. Signals are the
// process's: one StopSignals at a time, reached through static members.
class StopSignals {
public:
    StopSignals();   // throws std::runtime_error
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    // Readable while a stop signal is pending; -1 while no StopSignals exists.
    static int Descriptor() { return descriptor; }
    // The stop signal that came (the same one for good), 0 while none has;
    // does not wait.
    static int Caught();
    // Waits until `waited` is ready for events (POLLIN, POLLOUT) or has hung
    // up; false, at once, when a stop signal has arrived.
    static bool Await(int waited, short events);
    // Ends the program by signal at its default action (else 128 + signal).
    [[noreturn]] static void EndBy(int signal);
    // "SIGINT", "SIGTERM", "SIGHUP": a stop signal's name.
    static std::string Name(int signal);

private:
    static int descriptor;
    static int caught;
};

}
