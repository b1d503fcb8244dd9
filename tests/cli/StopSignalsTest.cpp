// SPDX-License-Identifier: GPL-3.0-or-later
// The stop signals as the programs meet them, each case in a process of its
// own (a death test's child), since they change the process's signal mask
// for good: what is caught, what stays ignored, waits that a signal ends,
// the end by the signal, and the signals held back once the first came.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "cli/StopSignals.h"

namespace {

using cli::StopSignals;

// Each stop signal at its default action, whatever the test runner inherited.
void DefaultActions()
{
    for (int stop : {SIGINT, SIGTERM, SIGHUP})
        std::signal(stop, SIG_DFL);
}

// A process of the test's own that sends signal to this one after a while,
// so that it comes during the wait that follows.
void SignalSoon(int signal)
{
    const pid_t parent = getpid();
    if (fork() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(parent, signal);
        _exit(0);
    }
}

TEST(StopSignals, CaughtUnlessIgnoredAtStart)
{
    EXPECT_EXIT(
        {
            DefaultActions();
            std::signal(SIGHUP, SIG_IGN);
            const StopSignals signals;
            std::raise(SIGHUP);
            const int afterHangup = StopSignals::Caught();
            std::raise(SIGTERM);
            const int afterTerm = StopSignals::Caught();
            // The one that came stays the one.
            std::raise(SIGINT);
            _exit(afterHangup == 0 && afterTerm == SIGTERM && StopSignals::Caught() == SIGTERM ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StopSignals, SignalEndsAWait)
{
    EXPECT_EXIT(
        {
            DefaultActions();
            const StopSignals signals;
            int ends[2];
            if (pipe(ends) != 0)
                _exit(2);
            // Data to read: the wait is over at once.
            const bool ready = write(ends[1], "x", 1) == 1 && StopSignals::Await(ends[0], POLLIN);
            char byte;
            if (read(ends[0], &byte, 1) != 1)
                _exit(2);
            // Nothing to read, ever: only the signal ends the wait.
            SignalSoon(SIGINT);
            const bool waited = StopSignals::Await(ends[0], POLLIN);
            // Once a signal came, no wait begins.
            const bool again = StopSignals::Await(ends[1], POLLOUT);
            _exit(ready && !waited && !again && StopSignals::Caught() == SIGINT ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(StopSignals, TheProgramEndsByTheSignal)
{
    for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                DefaultActions();
                const StopSignals signals;
                std::raise(stop);
                StopSignals::EndBy(StopSignals::Caught());
            },
            ::testing::KilledBySignal(stop), "")
            << strsignal(stop);
    }
}

// A second signal while the program cleans up after the first, or after
// its StopSignals has gone, does not end it.
TEST(StopSignals, HeldBackForTheRestOfTheProgram)
{
    EXPECT_EXIT(
        {
            DefaultActions();
            {
                const StopSignals signals;
                std::raise(SIGTERM);
                if (StopSignals::Caught() != SIGTERM)
                    _exit(1);
                std::raise(SIGINT);
            }
            std::raise(SIGHUP);
            _exit(StopSignals::Descriptor() == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A broken pipe is an error the program sees (EPIPE), not its end.
TEST(StopSignals, BrokenPipeIsAnError)
{
    EXPECT_EXIT(
        {
            DefaultActions();
            std::signal(SIGPIPE, SIG_DFL);
            const StopSignals signals;
            int ends[2];
            if (pipe(ends) != 0)
                _exit(2);
            close(ends[0]);
            _exit(write(ends[1], "x", 1) < 0 && errno == EPIPE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}
