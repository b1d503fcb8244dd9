#pragma once

#include <string>

namespace cli {

// SIGINT, SIGTERM and SIGHUP, the requests to stop, as something to wait
// for. The constructor blocks them in its thread and so in every thread
// started after it (threads inherit the mask: it must come before a library
// starts any) and delivers them through a descriptor that the program polls
// beside what it waits for. A signal that was ignored when the program
// started stays ignored, as nohup wants. SIGPIPE is ignored: a reader that
// went away shows up as EPIPE.
//
// The signals stay blocked for the rest of the program, after the object has
// gone too: a second signal must not end the program half way through its
// cleanup. A program that ends by the signal, so that its parent sees how it
// ended, calls EndBy once it has cleaned up.
//
// Signals belong to the process: there is one StopSignals at a time, and
// the parts of a program that wait reach it through the static members.
class StopSignals {
public:
    // Throws std::runtime_error when there is no descriptor to be had.
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals();

    // Readable while a stop signal is pending; -1 while no StopSignals exists.
    static int Descriptor() { return descriptor; }
    // The stop signal that came, 0 while none has; once one has, that one
    // for good. Looks without waiting.
    static int Caught();
    // Waits until `waited` is ready for events (POLLIN, POLLOUT) or has hung
    // up; false, at once, when a stop signal has arrived.
    static bool Await(int waited, short events);
    // Ends the program by signal at its default action (or, should that
    // return, with exit status 128 + signal).
    [[noreturn]] static void EndBy(int signal);
    // "SIGINT", "SIGTERM", "SIGHUP".
    static std::string Name(int signal);

private:
    static int descriptor;
    static int caught;
};

}
