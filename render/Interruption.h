#pragma once

#include <csignal>
#include <iterator>

// Ctrl-C and the termination signals during a render. While an Interruption
// exists, SIGINT, SIGTERM and SIGHUP only set a flag (the one thing a
// handler may safely do); the render loop looks at it between blocks,
// removes its partial output and then ends the program by the same signal
// with its default action, so that the shell sees how the program ended. A
// signal that was ignored when the program started stays ignored.
//
// A pipe can keep the program waiting for ever: a FIFO without a writer, a
// silent writer, a reader that stopped reading. Such waits go through
// Await, which a signal ends at once; a system call restarted after the
// handler could wait on regardless.
class Interruption {
public:
    Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;
    ~Interruption();

    // The signal that arrived, 0 while none has.
    static int Caught() { return caught; }
    [[noreturn]] static void EndBy(int signal);
    // Waits until descriptor is ready for events (POLLIN, POLLOUT) or has
    // hung up; false, at once, when a signal has been caught.
    static bool Await(int descriptor, short events);

private:
    static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
    static void Record(int signal);

    static volatile std::sig_atomic_t caught;
    struct sigaction previous[std::size(signals)];
};
