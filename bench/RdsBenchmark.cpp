// Speed of the RDS term: RdsGenerator::Generate on the stream's blocks, from
// the pilot phases the signal path computes anyway, in frames per second;
// and the one-time set-up of a generator.
#include <benchmark/benchmark.h>

#include <vector>

#include "StreamFormat.h"
#include "dsp/TDspGen.h"
#include "dsp/WaveTable.h"
#include "rds/RdsGenerator.h"
#include "rds/RdsSettings.h"

namespace {

constexpr int blocks = 16;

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

void BM_RdsGenerate(benchmark::State& state)
{
    WaveTable oscillator(&PilotTables());
    std::vector<double> phases(blocks * stream::blockFrames);
    for (double& p : phases) {
        oscillator.Advance();
        p = oscillator.wtPtr;
    }
    RdsGenerator generator(PilotTables().sinTable, Station());
    std::vector<double> out(stream::blockFrames);
    int block = 0;
    for (auto _ : state) {
        generator.Generate(phases.data() + block * stream::blockFrames, stream::blockFrames, out.data());
        benchmark::DoNotOptimize(out.data());
        block = (block + 1) % blocks;
    }
    const double frames = static_cast<double>(state.iterations()) * stream::blockFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["x_realtime"] = benchmark::Counter(frames / stream::sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RdsGenerate);

void BM_RdsSetUp(benchmark::State& state)
{
    const RdsContent content = Station();
    for (auto _ : state) {
        RdsGenerator generator(PilotTables().sinTable, content);
        benchmark::DoNotOptimize(&generator);
    }
}
BENCHMARK(BM_RdsSetUp)->Unit(benchmark::kMicrosecond);

}

BENCHMARK_MAIN();
