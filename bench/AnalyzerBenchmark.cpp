// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the MPX analyzer (tarnex-measure's library), in samples per
// second and as a multiple of the 192000 samples/s of a composite recording:
// the stream fed in the blocks the program reads, a tarnex composite of hot
// programme material, stereo, so that every stage works (pilot track,
// demodulation, spectra, deviation). Reading the file comes on top: see the
// README for a measured run of the program on an hour's recording.
#include <benchmark/benchmark.h>

#include <vector>

#include "ProgrammeAudio.h"
#include "StreamFormat.h"
#include "measure/MpxAnalyzer.h"
#include "encoder/Multiplexer.h"

namespace {

constexpr int blocks = 24;

// About one second of composite, rendered once by the encoder's own path.
const std::vector<double>& Composite()
{
    static const std::vector<double> composite = [] {
        const std::vector<double> audio = ProgrammeAudio(blocks * stream::blockFrames, 14, 1.3);
        Multiplexer path;
        path.SwitchOn(true, TC_50us);
        std::vector<double> in = audio, out(audio.size());
        path.Update(in.data(), out.data(), static_cast<int>(in.size()));
        std::vector<double> mpx(out.size() / 2);
        for (std::size_t k = 0; k < mpx.size(); ++k)
            mpx[k] = out[2 * k];
        return mpx;
    }();
    return composite;
}

void CountSamples(benchmark::State& state, double samples)
{
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["x_realtime"] = benchmark::Counter(samples / stream::sampleRate, benchmark::Counter::kIsRate);
}

// The steady state: one stream block after another.
void BM_AnalyzerBlock(benchmark::State& state)
{
    const std::vector<double>& composite = Composite();
    MpxAnalyzer analyzer(stream::sampleRate, 75.0);
    std::size_t block = 0;
    for (auto _ : state) {
        analyzer.Add(std::span(composite).subspan(block * stream::blockFrames, stream::blockFrames));
        block = (block + 1) % blocks;
    }
    CountSamples(state, static_cast<double>(state.iterations()) * stream::blockFrames);
}
BENCHMARK(BM_AnalyzerBlock);

// A whole recording of 10 s, from a fresh analyzer to its report.
void BM_AnalyzerRecording(benchmark::State& state)
{
    const std::vector<double>& composite = Composite();
    const int perRecording = 10 * stream::sampleRate / stream::blockFrames;
    for (auto _ : state) {
        MpxAnalyzer analyzer(stream::sampleRate, 75.0);
        for (int b = 0; b < perRecording; ++b)
            analyzer.Add(std::span(composite).subspan((b % blocks) * stream::blockFrames, stream::blockFrames));
        benchmark::DoNotOptimize(analyzer.Finish());
    }
    CountSamples(state, static_cast<double>(state.iterations()) * perRecording * stream::blockFrames);
}
BENCHMARK(BM_AnalyzerRecording)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
