/*
 * Routes the stop signals into a descriptor, from which Take reads one signal per call.
 */
#include "encode/StopSignals.h"

#include <signal.h>
#include <sys/signalfd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

StopSignals::StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int stop : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, stop);
    // Blocking comes before signalfd, as an unblocked signal would still take its default action
    // and end the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    descriptor = FileDescriptor(signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC));
    if (!descriptor.Valid())
        throw std::runtime_error(std::string("cannot wait for signals: ") + std::strerror(errno));
}

int StopSignals::Take()
{
    signalfd_siginfo info{};
    // The descriptor does not block: with no signal pending the read fails and the answer is 0.
    if (read(descriptor.Get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return 0;
    return static_cast<int>(info.ssi_signo);
}

std::string StopSignals::Name(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
    }
}
