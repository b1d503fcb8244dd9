#include "render/Interruption.h"

#include <poll.h>

#include <cerrno>
#include <cstdlib>

volatile std::sig_atomic_t Interruption::caught = 0;

Interruption::Interruption()
{
    for (std::size_t i = 0; i < std::size(signals); ++i) {
        sigaction(signals[i], nullptr, &previous[i]);
        if (previous[i].sa_handler == SIG_IGN)
            continue;
        struct sigaction record{};
        record.sa_handler = &Interruption::Record;
        sigemptyset(&record.sa_mask);
        record.sa_flags = SA_RESTART;
        sigaction(signals[i], &record, nullptr);
    }
}

Interruption::~Interruption()
{
    for (std::size_t i = 0; i < std::size(signals); ++i)
        sigaction(signals[i], &previous[i], nullptr);
}

void Interruption::Record(int signal)
{
    caught = signal;
}

void Interruption::EndBy(int signal)
{
    struct sigaction standard{};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signal, &standard, nullptr);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    std::_Exit(128 + signal);
}

bool Interruption::Await(int descriptor, short events)
{
    // The signals stay blocked from the look at the flag until ppoll,
    // which unblocks them for its wait only: one that comes in between is
    // delivered there and ends the wait, instead of slipping past it.
    sigset_t blocked{};
    sigemptyset(&blocked);
    for (int signal : signals)
        sigaddset(&blocked, signal);
    sigset_t open{};
    sigprocmask(SIG_BLOCK, &blocked, &open);
    pollfd wait{descriptor, events, 0};
    while (!caught && ppoll(&wait, 1, nullptr, &open) < 0 && errno == EINTR) {
    }
    sigprocmask(SIG_SETMASK, &open, nullptr);
    return !caught;
}
