// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/StopSignals.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace cli {

// Turns stop signals into a readable descriptor and a remembered number. The constructor blocks
// them and opens the descriptor, Caught reads it without waiting, and Await polls it beside the
// caller's own. The first signal read stays in caught, even after the object is gone.
int StopSignals::descriptor = -1;
int StopSignals::caught = 0;

StopSignals::StopSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    sigset_t taken;
    sigemptyset(&taken);
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action{};
        sigaction(stop, nullptr, &action);
        if (action.sa_handler != SIG_IGN)
            sigaddset(&taken, stop);
    }
    // Blocked signals stay pending for the signalfd to read instead of ending the process by
    // default.
    pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    descriptor = signalfd(-1, &taken, SFD_NONBLOCK | SFD_CLOEXEC);
    if (descriptor < 0)
        throw std::runtime_error(std::string("cannot wait for signals: ") + std::strerror(errno));
}

StopSignals::~StopSignals()
{
    close(descriptor);
    descriptor = -1;
}

int StopSignals::Caught()
{
    signalfd_siginfo info{};
    if (caught == 0 && descriptor >= 0 && read(descriptor, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        caught = static_cast<int>(info.ssi_signo);
    return caught;
}

bool StopSignals::Await(int waited, short events)
{
    // A signal that comes before the poll keeps the descriptor readable, so
    // none slips past the wait.
    pollfd waits[] = {{waited, events, 0}, {descriptor, POLLIN, 0}};
    for (;;) {
        if (Caught())
            return false;
        const int ready = poll(waits, descriptor >= 0 ? 2 : 1, -1);
        // An interrupted poll is retried. Caught is asked again because a signal may arrive
        // together with the awaited event, and then the signal wins.
        if (ready < 0 ? errno != EINTR : waits[0].revents != 0)
            return !Caught();
    }
}

void StopSignals::EndBy(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // Unblocked only after the default action is restored, so a signal still pending ends the
    // program here.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

std::string StopSignals::Name(int signal)
{
    return std::string("SIG") + sigabbrev_np(signal);
}

}
