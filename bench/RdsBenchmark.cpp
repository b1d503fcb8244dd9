// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the RDS term: RdsGenerator::Generate on the stream's blocks, from
// the pilot phases the signal path computes anyway, frame by frame and in
// the lanes the path runs it in (four, in instructions for AVX2 as the
// path's AVX2 steps build it, where the processor has them), in frames per
// second; and the one-time set-up of a generator.
#include <benchmark/benchmark.h>

#include <vector>

#include "StreamFormat.h"
#include "dsp/TDspGen.h"
#include "dsp/WaveTable.h"
#include "rds/RdsGenerator.h"
#include "rds/RdsSettings.h"

namespace {

constexpr int blocks = 16;

// The settings are static because the generator receives their address; declared first, they are
// also destroyed after it.
TDspGen& PilotTables()
{
    static TSetGen settings{.freq = stream::pilotFrequency, .sampleRate = stream::sampleRate, .constellationSize = 16};
    static TDspGen gen(&settings);
    return gen;
}

RdsContent Station()
{
    RdsSettings s;
    for (const char* line : {"PI C201", "PS Radio 1", "RT Massive Attack - Teardrop", "RTPLUS ON",
             "RTARTIST Massive Attack", "RTTITLE Teardrop", "AF 89.1,101.7", "ECC E0", "PTYN Trip-hop"})
        s.Apply(line);
    RdsContent c;
    s.Build(c);
    return c;
}

using Lanes4 = double __attribute__((vector_size(32)));

struct Pilot {
    std::vector<double> phases;
};

// Records one pilot phase per frame for all the blocks, once, so that the timed loops read
// finished phases instead of running the oscillator. The oscillator advances before each reading,
// so the first entry is the phase after one step.
const Pilot& Phases()
{
    static const Pilot pilot = [] {
        WaveTable oscillator(&PilotTables());
        Pilot p{std::vector<double>(blocks * stream::blockFrames)};
        for (double& phase : p.phases) {
            oscillator.Advance();
            phase = oscillator.wtPtr;
        }
        return p;
    }();
    return pilot;
}

void CountFrames(benchmark::State& state)
{
    const double frames = static_cast<double>(state.iterations()) * stream::blockFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    // Frames over the sample rate are seconds of signal, which the rate flag divides by the time
    // taken: 10 s of signal worked through in 0.1 s shows as 100.
    state.counters["x_realtime"] = benchmark::Counter(frames / stream::sampleRate, benchmark::Counter::kIsRate);
}

// One generator serves all iterations, so its set-up stays outside the figure and its state
// carries on from block to block. The phases repeat after the last block.
void BM_RdsGenerate(benchmark::State& state)
{
    const Pilot& pilot = Phases();
    RdsGenerator generator(PilotTables().sinTable, Station());
    std::vector<double> out(stream::blockFrames);
    int block = 0;
    for (auto _ : state) {
        generator.Generate(pilot.phases.data() + block * stream::blockFrames, stream::blockFrames, out.data());
        benchmark::DoNotOptimize(out.data());
        block = (block + 1) % blocks;
    }
    CountFrames(state);
}
BENCHMARK(BM_RdsGenerate);

#if defined(__x86_64__)
// The target attribute lets this function use AVX2 even if the rest of the file is built without
// it. It may therefore be called only after the processor check in BM_RdsGenerate_Lanes4Avx2.
__attribute__((target("avx2"))) void GenerateBlockInLanes(RdsGenerator& generator, const Pilot& pilot, int block,
                                                          double* out)
{
    const std::size_t at = static_cast<std::size_t>(block) * stream::blockFrames;
    generator.GenerateInLanes<Lanes4>(pilot.phases.data() + at, stream::blockFrames, out);
}

void BM_RdsGenerate_Lanes4Avx2(benchmark::State& state)
{
    // This check comes before any AVX2 code runs, since an unsupported instruction would end the
    // whole program; returning here leaves the other benchmarks to run.
    if (!__builtin_cpu_supports("avx2")) {
        state.SkipWithError("this processor does not run AVX2");
        return;
    }
    const Pilot& pilot = Phases();
    RdsGenerator generator(PilotTables().sinTable, Station());
    std::vector<double> out(stream::blockFrames);
    int block = 0;
    for (auto _ : state) {
        GenerateBlockInLanes(generator, pilot, block, out.data());
        benchmark::DoNotOptimize(out.data());
        block = (block + 1) % blocks;
    }
    CountFrames(state);
}
BENCHMARK(BM_RdsGenerate_Lanes4Avx2);
#endif

void BM_RdsSetUp(benchmark::State& state)
{
    // The content is built once, ahead of the loop, so parsing the settings is not counted. Each
    // iteration times a generator's construction together with its destruction.
    const RdsContent content = Station();
    for (auto _ : state) {
        RdsGenerator generator(PilotTables().sinTable, content);
        // Handing out the address keeps the compiler from dropping a generator that is otherwise
        // unused.
        benchmark::DoNotOptimize(&generator);
    }
}
BENCHMARK(BM_RdsSetUp)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
