// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "encode/FileDescriptor.h"

// The calls into the audio library that can wait for the audio server
// (opening, closing and re-probing a stream: a stalled JACK server holds
// them up for as long as it stalls, a hung client library for good), made
// on a thread of their own, so that the main loop goes on serving signals
// and the control channel meanwhile. One task at a time: the main loop
// hands a task over with Start, polls Descriptor() and takes the task's end
// with Finished; from Start until then, what the task works on is the
// task's alone, and once Finished has said so, everything it wrote is the
// main loop's again.
class AudioWorker {
public:
    using Clock = std::chrono::steady_clock;

    AudioWorker();
    AudioWorker(const AudioWorker&) = delete;
    AudioWorker& operator=(const AudioWorker&) = delete;
    // Ends the thread once its task is done; a task that never returns
    // (a hung library) is left to the process's end.
    ~AudioWorker();

    // Only while not Busy().
    void Start(std::function<void()> task);
    // From Start until Finished has taken the task's end.
    bool Busy() const { return busy; }
    // When the task now running was handed over.
    Clock::time_point Since() const { return since; }
    // Readable once the task has ended.
    int Descriptor() const { return done.Get(); }
    // Whether the task has ended; if so, its end is taken and the worker is free.
    bool Finished();
    // Waits up to `bound` for the task's end and takes it; false on timeout.
    bool Wait(std::chrono::milliseconds bound);

private:
    void Serve();

    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> task;   // handed over, not yet taken up
    bool ended = false;           // the last task has returned
    bool quit = false;
    bool busy = false;            // main thread's own view
    Clock::time_point since;
    FileDescriptor done;          // an eventfd, counted up at every task's end
    std::thread thread;
};
