// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the RDS decoder on a 192 kHz composite (pilot, stereo programme,
// RDS), fed in the stream's 8096-frame blocks: frames per second and as a
// multiple of real time.
#include <benchmark/benchmark.h>

#include <vector>

#include "RdsTestSignal.h"
#include "StreamFormat.h"
#include "receiver/RdsDecoder.h"

namespace {

// Five seconds of groups under pink-ish programme at −12 dBFS per channel,
// as the decoder meets them on air; looped.
const std::vector<double>& Composite()
{
    static const std::vector<double> samples = [] {
        const rdstest::Station station;
        std::vector<rdstest::Group> groups;
        while (groups.size() * rdstest::groupBits < 5 * rdstest::bitRate)
            for (const auto& part : {rdstest::PsGroups(station, "TARNEX  "),
                                     rdstest::RtGroups(station, "Benchmark programme with a RadioText", false)})
                groups.insert(groups.end(), part.begin(), part.end());
        return rdstest::Modulate(rdstest::Bits(groups), {.programme = {.rms = 0.25}}).samples;
    }();
    return samples;
}

void BM_RdsDecoder(benchmark::State& state)
{
    const std::vector<double>& composite = Composite();
    const std::size_t blocks = composite.size() / stream::blockFrames;
    receiver::RdsDecoder decoder(stream::sampleRate);
    std::size_t block = 0;
    for (auto _ : state) {
        decoder.Process(std::span(composite).subspan(block * stream::blockFrames, stream::blockFrames));
        block = (block + 1) % blocks;
    }
    benchmark::DoNotOptimize(decoder.Report().blocks.clean);
    const double frames = static_cast<double>(state.iterations()) * stream::blockFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["x_realtime"] = benchmark::Counter(frames / stream::sampleRate, benchmark::Counter::kIsRate);
}

}

BENCHMARK(BM_RdsDecoder);

BENCHMARK_MAIN();
