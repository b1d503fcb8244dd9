// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/AudioWorker.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

// Runs one task at a time on a second thread and reports its end through an eventfd that a poll
// loop can watch. Start stores the task under the mutex and wakes Serve, which runs it unlocked,
// then sets ended and counts the eventfd up; Finished takes that end and frees the worker for the
// next Start. The mutex guards task, ended and quit, while busy and since belong to the calling
// side. The thread is started last, once the eventfd is known to be valid.
AudioWorker::AudioWorker() : done(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (!done.Valid())
        throw std::runtime_error(std::string("cannot make the audio worker's event: ") + std::strerror(errno));
    thread = std::thread([this] { Serve(); });
}

AudioWorker::~AudioWorker()
{
    if (busy && !Finished()) {
        thread.detach();
        return;
    }
    {
        const std::lock_guard<std::mutex> hold(lock);
        quit = true;
    }
    wake.notify_one();
    thread.join();
}

void AudioWorker::Start(std::function<void()> work)
{
    {
        const std::lock_guard<std::mutex> hold(lock);
        task = std::move(work);
        // Cleared under the same lock that hands the task over; otherwise Finished could take the
        // previous task's end for this one's.
        ended = false;
    }
    busy = true;
    since = Clock::now();
    wake.notify_one();
}

bool AudioWorker::Finished()
{
    if (!busy)
        return true;
    {
        const std::lock_guard<std::mutex> hold(lock);
        if (!ended)
            return false;
    }
    std::uint64_t count;
    // Serve writes the count before it lets go of the lock under which it set ended, so there is a
    // count to read here. Reading it resets the eventfd, which would otherwise stay readable into
    // the next task.
    while (read(done.Get(), &count, sizeof count) < 0 && errno == EINTR) {
    }
    busy = false;
    return true;
}

bool AudioWorker::Wait(std::chrono::milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    while (!Finished()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Also keeps a negative timeout from poll, which would wait without limit. Less than a
        // whole millisecond left counts as timed out.
        if (left.count() <= 0)
            return false;
        pollfd wait{done.Get(), POLLIN, 0};
        poll(&wait, 1, static_cast<int>(left.count()));
    }
    return true;
}

void AudioWorker::Serve()
{
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        wake.wait(hold, [this] { return quit || task; });
        // The task is tested, not quit: a task handed over before quit was set still runs before
        // the thread ends.
        if (!task)
            return;
        std::function<void()> work = std::move(task);
        // A moved-from std::function may still hold something, and the wait above would then see a
        // task again.
        task = nullptr;
        // Unlocked during the work, so that Finished can look at ended without waiting for the
        // task.
        hold.unlock();
        work();
        hold.lock();
        ended = true;
        const std::uint64_t one = 1;
        while (write(done.Get(), &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}
