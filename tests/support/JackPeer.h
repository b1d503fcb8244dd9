// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include <jack/jack.h>

// A test's own JACK client beside the stream under test: it plays two known
// signals into two named input ports and records two named output ports, so
// a test can check end to end what a stream makes of its input.
//
//     JackPeer::Plan plan;                      // defaults: RtAudio's ports
//     plan.feed = {leftSamples, rightSamples};  // floats, full scale ±1
//     plan.recordFrames = 8 * 8096;
//     JackPeer peer(plan);                      // connected and running
//     ASSERT_TRUE(peer.WaitRecorded(plan.recordFrames, std::chrono::seconds(10)));
//     std::span<const float> left = peer.Recorded(0);
//
// The server is the one JACK_DEFAULT_SERVER names; it is never started on
// demand. Feeding begins in the first server cycle after the plan's
// connections are made; before that the peer plays silence. Recording begins
// in the first cycle in which a record port has a connection: with the
// plan's ports, together with the feed; on a peer that names none and
// serves as a stream's device, once the stream has connected to it, however
// long its start takes. A peer nothing connects to records nothing. JACK sums every connection into an input port, so the
// feed adds to whatever else reaches it (RtAudio also connects the silent
// system capture ports to its inputs). Through the dummy driver a stream's
// output comes back sample-exact as float32, some whole periods late: find
// the delay from the data rather than assuming it.
//
// The process callback keeps the real-time rules: it only reads the feed
// and writes the preallocated recording, and hands the recorded length over
// through an atomic.
class JackPeer {
public:
    struct Plan {
        std::string clientName = "tarnex-peer";
        // Ports the two feeds are connected to; an empty name connects nothing.
        std::array<std::string, 2> feedTo{"RtApiJack:inport 0", "RtApiJack:inport 1"};
        // Ports the two recordings are taken from; an empty name records silence.
        std::array<std::string, 2> recordFrom{"RtApiJack:outport 0", "RtApiJack:outport 1"};
        // Played once from the start, then silence; with `loop`, repeated
        // (each channel with its own length).
        std::array<std::vector<float>, 2> feed;
        bool loop = false;
        // Frames kept per recorded channel; recording stops when full.
        std::size_t recordFrames = 0;
    };

    // Opens the client, registers and connects its ports and starts it.
    // Throws std::runtime_error naming what failed (no server, unknown port).
    explicit JackPeer(Plan plan);
    ~JackPeer();

    JackPeer(const JackPeer&) = delete;
    JackPeer& operator=(const JackPeer&) = delete;

    // Waits until at least `frames` frames (at most Plan::recordFrames) are
    // recorded on both channels; false on timeout.
    bool WaitRecorded(std::size_t frames, std::chrono::milliseconds timeout) const;
    // The frames of channel 0 (left) or 1 (right) recorded so far. Stays
    // readable after Close.
    std::span<const float> Recorded(int channel) const;
    // Disconnects and leaves the server; the recording stays. Idempotent.
    void Close();

    std::uint32_t SampleRate() const;
    std::uint32_t PeriodFrames() const;

    // Every audio port the server knows, as "client:port", in the server's
    // order. Opens a short-lived client of its own that owns no ports.
    static std::vector<std::string> Ports();
    // The clients that own audio ports, in the order of their first port:
    // the devices RtAudio's JACK back end lists.
    static std::vector<std::string> Clients();

private:
    static int Process(jack_nframes_t frames, void* self);
    void Connect(const std::string& from, const std::string& to);
    float FeedSample(int channel, std::size_t frame) const;

    Plan plan_;
    std::array<std::vector<float>, 2> recording_;
    std::atomic<std::size_t> recorded_{0};
    std::atomic<bool> running_{false};
    std::size_t position_ = 0;  // frames fed so far; the process thread's own
    bool recordingStarted_ = false;  // the process thread's own
    jack_client_t* client_ = nullptr;
    std::array<jack_port_t*, 2> feedPorts_{};
    std::array<jack_port_t*, 2> recordPorts_{};
    std::uint32_t sampleRate_ = 0;
    std::uint32_t periodFrames_ = 0;
};
