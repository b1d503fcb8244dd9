// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the live monitor's analysis (tarnex-measure --jack), as a
// multiple of real time: the worker must stay well ahead of the 192000
// samples/s the JACK callback hands it, in the 32768-sample pieces it reads
// from the ring, on a tarnex composite of hot programme material (the RDS
// decoder searches it for a subcarrier all the same).
#include <benchmark/benchmark.h>

#include <vector>

#include "ProgrammeAudio.h"
#include "StreamFormat.h"
#include "monitor/LiveAnalyzer.h"
#include "encoder/Multiplexer.h"

namespace {

constexpr int blocks = 24;
constexpr std::size_t piece = 32768;

const std::vector<float>& Composite()
{
    static const std::vector<float> composite = [] {
        const std::vector<double> audio = ProgrammeAudio(blocks * stream::blockFrames, 14, 1.3);
        Multiplexer path;
        path.SwitchOn(true, TC_50us);
        std::vector<double> in = audio, out(audio.size());
        path.Update(in.data(), out.data(), static_cast<int>(in.size()));
        std::vector<float> mpx(out.size() / 2);
        for (std::size_t k = 0; k < mpx.size(); ++k)
            mpx[k] = static_cast<float>(out[2 * k]);
        return mpx;
    }();
    return composite;
}

void BM_LiveAnalyzerPiece(benchmark::State& state)
{
    const std::vector<float>& composite = Composite();
    LiveAnalyzer analyzer(stream::sampleRate, 75.0);
    std::vector<MonitorSecond> seconds;
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + piece > composite.size())
            at = 0;
        seconds.clear();
        analyzer.Add(std::span(composite).subspan(at, piece), seconds);
        at += piece;
    }
    const double samples = static_cast<double>(state.iterations()) * piece;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["x_realtime"] = benchmark::Counter(samples / stream::sampleRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveAnalyzerPiece);

}

BENCHMARK_MAIN();
