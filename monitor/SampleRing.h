// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <vector>

// A single-producer, single-consumer ring of samples that hands a live
// input from the audio callback to a worker thread without a lock: the
// producer only writes samples and publishes its position, the consumer
// only reads them and publishes its own. Neither side allocates or waits;
// what finds no room is dropped and counted.
class SampleRing {
public:
    // capacity: samples held, rounded up to a power of two.
    explicit SampleRing(std::size_t capacity);

    // Producer: appends what fits; returns how many samples that was.
    std::size_t Write(std::span<const float> samples);
    // Consumer: takes up to out.size() samples; returns how many.
    std::size_t Read(std::span<float> out);
    std::size_t Capacity() const { return buffer.size(); }

private:
    std::vector<float> buffer;
    std::size_t mask;
    alignas(64) std::atomic<std::size_t> written{0};   // the producer's position
    alignas(64) std::atomic<std::size_t> taken{0};     // the consumer's
};
