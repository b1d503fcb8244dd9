// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <jack/jack.h>

// A JACK client of the test's own that plays a composite on one output
// port, looping one of several periods of the same length; Play switches
// between them at the next server period, at the same place in the loop,
// so that only what differs between the two changes. The process callback
// only reads the periods and an atomic.
class FeedClient {
public:
    // periods: of one length each; the first plays at once.
    FeedClient(const std::string& name, std::vector<std::vector<float>> periods);
    ~FeedClient();
    FeedClient(const FeedClient&) = delete;
    FeedClient& operator=(const FeedClient&) = delete;

    void Play(std::size_t period) { playing.store(period, std::memory_order_release); }
    // "name:out"
    std::string Port() const;

private:
    static int Process(jack_nframes_t frames, void* self);

    std::vector<std::vector<float>> periods;
    std::atomic<std::size_t> playing{0};
    std::size_t position = 0;   // the process thread's own
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
};
