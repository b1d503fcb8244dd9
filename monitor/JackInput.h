// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>

#include <jack/jack.h>

#include "monitor/SampleRing.h"

// One JACK port watched from outside: a client of its own with one input
// port connected to the source port, whose process callback only copies
// each period into a SampleRing (no allocation, lock or wait), for a worker
// thread to read. Everything else (connecting again, noticing that the
// server went away) happens in the worker's calls.
class JackInput {
public:
    // Opens the client on the server JACK_DEFAULT_SERVER names (never
    // starting one) and connects `source` to it; throws std::runtime_error
    // saying what failed.
    JackInput(const std::string& clientName, const std::string& source);
    ~JackInput();
    JackInput(const JackInput&) = delete;
    JackInput& operator=(const JackInput&) = delete;

    int Rate() const { return rate; }
    std::size_t Read(std::span<float> out) { return ring.Read(out); }
    // The server shut the client down (it stopped or died).
    bool ServerGone() const { return gone.load(std::memory_order_acquire); }
    // Whether anything feeds the input port; if not, connects the source
    // again when it exists.
    bool EnsureConnected();
    // Samples the ring had no room for, so far.
    std::uint64_t Dropped() const { return dropped.load(std::memory_order_relaxed); }

private:
    static int Process(jack_nframes_t frames, void* self);
    static void Shutdown(void* self);

    std::string source;
    SampleRing ring;
    jack_client_t* client = nullptr;
    jack_port_t* port = nullptr;
    int rate = 0;
    std::atomic<bool> gone{false};
    std::atomic<std::uint64_t> dropped{0};
};
