#pragma once

#include <string>

#include "encode/FileDescriptor.h"

// SIGINT, SIGTERM and SIGHUP as something to wait for: blocked in every
// thread (so it must exist before the audio library starts its threads,
// which inherit the mask) and delivered through a descriptor that the event
// loop polls. SIGPIPE is ignored: a closed reader shows up as EPIPE. Both
// hold for the rest of the program: a second signal after the first must not
// end it half way through its cleanup.
class StopSignals {
public:
    StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    int Descriptor() const { return descriptor.Get(); }
    // The signal that arrived (after the descriptor turned readable), 0 if none.
    int Take();
    static std::string Name(int signal);

private:
    FileDescriptor descriptor;
};
