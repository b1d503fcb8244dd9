// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the signal path, in frames per second and as a multiple of the
// stream's rate, plain and with its opt-in parts (RDS, the RDS-safe
// low-pass, the MPX power limiter), beside the literal frame-by-frame
// reference; and the one-time costs: building the generator tables when an
// encoder is created, and designing both low-pass filters on the first block.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ProgrammeAudio.h"
#include "ReferenceMultiplexer.h"
#include "StreamFormat.h"
#include "dsp/Equiripple.h"
#include "dsp/basic_FIR.h"
#include "encoder/DirectFormFilter.h"
#include "encoder/Multiplexer.h"
#include "encoder/OverlapSaveFilter.h"
#include "encoder/Processor.h"
#include "encoder/SharedLowPass.h"
#include "encoder/SteepLowPass.h"
#include "rds/RdsSettings.h"

namespace {

constexpr int blockFrames = stream::blockFrames;

void CountFrames(benchmark::State& state)
{
    const double frames = static_cast<double>(state.iterations()) * blockFrames;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["x_realtime"] = benchmark::Counter(frames / stream::sampleRate, benchmark::Counter::kIsRate);
}

// Programme material, a hot feed (peaks near 1.2) whose treble, lifted by
// the pre-emphasis, reaches the clipper's knee in about 15 % of the samples
// (28 % of the frames have a channel there): the clipper's table and its
// hard-to-predict sides are part of the figure. (At full scale 1.0 this
// material stays below the knee.) Several blocks of it, so that no block
// repeats the previous one exactly.
const std::vector<double>& Programme()
{
    static const std::vector<double> audio = ProgrammeAudio(16 * blockFrames, 42, 1.3);
    return audio;
}

// Switches the path on and runs its first block, which designs the
// process-wide filters the first time, outside the measurement.
void SwitchOnAndRunFirstBlock(Multiplexer& path, bool stereo, std::vector<double>& in, std::vector<double>& out)
{
    path.SwitchOn(stereo, TC_50us);
    path.Update(in.data(), out.data(), 2 * blockFrames);
}

// The opt-in parts of the path.
struct OptIn {
    bool rds = false;     // rds: the RDS term, with every optional group
    bool steep = false;   // steep: the RDS-safe low-pass
    // limit: the MPX power limiter on at this limit (dBr); at the lowest the
    // programme's gain is always turned down (and the clipper has less to do)
    double limit = MpxPowerLimiter::off;
};

void Update(benchmark::State& state, bool stereo, OptIn optIn = {})
{
    Multiplexer path;
    std::vector<double> in = Programme();
    std::vector<double> out(2 * blockFrames);
    path.SetSteepLowPass(optIn.steep);
    path.powerLimiter.SetLimit(optIn.limit);
    if (optIn.rds) {
        RdsSettings settings;
        for (const char* line : {"PI C201", "PS TARNEX", "RT Artist - Title", "AF 89.1,101.7", "ECC E0",
                                 "PTYN Pop", "RTPLUS ON", "RTTITLE Title", "RTARTIST Artist"})
            settings.Apply(line);
        RdsContent content;
        settings.Build(content);
        path.SetUpRds(content);
    }
    SwitchOnAndRunFirstBlock(path, stereo, in, out);
    std::size_t block = 0;
    for (auto _ : state) {
        path.Update(in.data() + 2 * blockFrames * block, out.data(), 2 * blockFrames);
        benchmark::DoNotOptimize(out.data());
        block = (block + 1) % 16;
    }
    CountFrames(state);
}

void Reference(benchmark::State& state, bool stereo)
{
    // The reference starts from the path's state and the process-wide filters.
    Multiplexer path;
    std::vector<double> in = Programme();
    std::vector<double> out(2 * blockFrames);
    SwitchOnAndRunFirstBlock(path, stereo, in, out);
    ReferenceMultiplexer reference(path);
    std::size_t block = 0;
    for (auto _ : state) {
        reference.Update(in.data() + 2 * blockFrames * block, out.data(), 2 * blockFrames, stereo);
        benchmark::DoNotOptimize(out.data());
        block = (block + 1) % 16;
    }
    CountFrames(state);
}

void BM_Update_Stereo(benchmark::State& state) { Update(state, true); }
void BM_Update_Mono(benchmark::State& state) { Update(state, false); }
void BM_Update_Stereo_Rds(benchmark::State& state) { Update(state, true, {.rds = true}); }
void BM_Update_Mono_Rds(benchmark::State& state) { Update(state, false, {.rds = true}); }
void BM_Update_Stereo_SteepLowPass(benchmark::State& state) { Update(state, true, {.steep = true}); }
void BM_Update_Stereo_Rds_SteepLowPass(benchmark::State& state) { Update(state, true, {.rds = true, .steep = true}); }
void BM_Update_Stereo_MpxPowerLimit(benchmark::State& state)
{
    Update(state, true, {.limit = MpxPowerLimiter::lowestLimitDbr});
}
// The limiter's own work on one block, as the path has it do per chunk: the
// gain on both channels, always ramping, and the composite measured; its
// share of BM_Update_Stereo is its cost in the path.
void BM_MpxPowerLimiter_Alone(benchmark::State& state)
{
    MpxPowerLimiter limiter;
    limiter.SetLimit(MpxPowerLimiter::lowestLimitDbr);
    const std::vector<double>& programme = Programme();
    std::vector<double> sourceLeft(blockFrames), sourceRight(blockFrames);
    for (int k = 0; k < blockFrames; ++k) {
        sourceLeft[k] = programme[2 * k];
        sourceRight[k] = programme[2 * k + 1];
    }
    std::vector<double> left(blockFrames), right(blockFrames);
    const std::vector<double> composite(programme.begin(), programme.begin() + 2 * blockFrames);
    for (auto _ : state) {
        // Fresh samples each time (a copy, a small part of the figure).
        std::copy(sourceLeft.begin(), sourceLeft.end(), left.begin());
        std::copy(sourceRight.begin(), sourceRight.end(), right.begin());
        if (limiter.Engaged())
            limiter.Apply(left.data(), right.data(), blockFrames);
        limiter.Measure(composite.data(), blockFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    CountFrames(state);
}
void BM_Reference_Stereo(benchmark::State& state) { Reference(state, true); }
void BM_Reference_Mono(benchmark::State& state) { Reference(state, false); }

// The low-pass alone, both channels of one block in the path's chunks, in
// one variant of each kernel: the library picks the widest the processor
// runs when it loads, and the narrower ones run on processors without the
// wider instructions. The programme material stands for the window, history
// and block.
void LowPassDirect(benchmark::State& state, const direct_form::Variant& variant)
{
    if (!processor::Has(variant.level)) {
        state.SkipWithError("this processor does not run this variant");
        return;
    }
    const Low_pass request{SharedLowPass::cutoff, stream::sampleRate, SharedLowPass::points};
    const basic_FIR<double> filter(request, 1.0);
    std::vector<double> folded(direct_form::foldedTaps);
    direct_form::FoldCoefficients(filter.coefficients.data(), folded.data());
    const std::vector<double>& window = Programme();
    std::vector<double> out(blockFrames);
    for (auto _ : state) {
        for (int channel = 0; channel < 2; ++channel)
            variant.run(window.data() + channel * blockFrames, folded.data(), blockFrames, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    CountFrames(state);
}

void LowPassTransform(benchmark::State& state, const overlap_save::Variant& variant)
{
    if (!processor::Has(variant.level)) {
        state.SkipWithError("this processor does not run this variant");
        return;
    }
    const Low_pass request{SharedLowPass::cutoff, stream::sampleRate, SharedLowPass::points};
    const basic_FIR<double> filter(request, 1.0);
    auto spectrum = std::make_unique<overlap_save::Spectrum>();
    auto work = std::make_unique<overlap_save::Workspace>();
    variant.prepare(filter.coefficients.data(), *spectrum, *work);
    const std::vector<double>& window = Programme();
    std::vector<double> out(blockFrames);
    const int chunk = overlap_save::ChunkFrames(variant.lanes);
    for (auto _ : state) {
        for (int channel = 0; channel < 2; ++channel) {
            for (int first = 0; first < blockFrames; first += chunk) {
                const double* start = window.data() + channel * blockFrames + first;
                variant.run(start, *spectrum, std::min(chunk, blockFrames - first), out.data() + first, *work);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    CountFrames(state);
}

// The RDS-safe low-pass alone, in one variant of its transform: both
// channels of one block (the programme at the low-pass's gain), in the
// chunks the path hands it on a processor whose widest variant this is.
// The filter works in place, so each block starts from a fresh copy,
// counted in the figure.
void SteepLowPassBlock(benchmark::State& state, const overlap_save::PairedVariant& variant)
{
    if (!processor::Has(variant.level)) {
        state.SkipWithError("this processor does not run this variant");
        return;
    }
    auto filter = std::make_unique<SteepLowPass>(variant);
    std::vector<double> source[2], channel[2];
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < blockFrames; ++k)
            source[c].push_back(SharedLowPass::gain * Programme()[2 * k + c]);
        channel[c] = source[c];
    }
    const int chunk = overlap_save::ChunkFrames(variant.lanes);
    for (auto _ : state) {
        for (int c = 0; c < 2; ++c)
            std::copy(source[c].begin(), source[c].end(), channel[c].begin());
        for (int first = 0; first < blockFrames; first += chunk)
            filter->Filter(channel[0].data() + first, channel[1].data() + first, std::min(chunk, blockFrames - first));
        benchmark::DoNotOptimize(channel[0].data());
        benchmark::DoNotOptimize(channel[1].data());
    }
    CountFrames(state);
}

// What the RDS-safe low-pass's design costs, once per process: the Remez
// exchange for 361 taps.
void BM_SteepLowPass_Design(benchmark::State& state)
{
    for (auto _ : state) {
        const EquirippleFilter filter = SteepLowPass::Design();
        benchmark::DoNotOptimize(filter.coefficients.data());
    }
}

// What create costs the signal path: three 80000-entry tables, the clipper
// curve, the filters.
void BM_Create_Tables(benchmark::State& state)
{
    for (auto _ : state) {
        Multiplexer path;
        benchmark::DoNotOptimize(path.dspGen->sinTable.data());
    }
}

// What the first block costs: two 60-point designs in extended precision.
void BM_FirstBlock_Design(benchmark::State& state)
{
    const Low_pass request{SharedLowPass::cutoff, stream::sampleRate, SharedLowPass::points};
    for (auto _ : state) {
        basic_FIR<double> left(request, 1.0);
        basic_FIR<double> right(request, 1.0);
        benchmark::DoNotOptimize(left.coefficients.data());
        benchmark::DoNotOptimize(right.coefficients.data());
    }
}

}

BENCHMARK(BM_Update_Stereo);
BENCHMARK(BM_Update_Mono);
BENCHMARK(BM_Update_Stereo_Rds);
BENCHMARK(BM_Update_Mono_Rds);
BENCHMARK(BM_Update_Stereo_SteepLowPass);
BENCHMARK(BM_Update_Stereo_Rds_SteepLowPass);
BENCHMARK(BM_Update_Stereo_MpxPowerLimit);
BENCHMARK(BM_MpxPowerLimiter_Alone);
BENCHMARK(BM_Reference_Stereo);
BENCHMARK(BM_Reference_Mono);
// BM_LowPass_direct_<name> and BM_LowPass_transform_<name> for every
// variant of each kernel, BM_SteepLowPass_<name> for every variant of the
// paired transform, in the lists' order.
[[maybe_unused]] const bool lowPassRegistered = [] {
    for (const direct_form::Variant& variant : direct_form::variants)
        benchmark::RegisterBenchmark(("BM_LowPass_direct_" + std::string(variant.name)).c_str(), LowPassDirect,
                                     variant);
    for (const overlap_save::Variant& variant : overlap_save::variants)
        benchmark::RegisterBenchmark(("BM_LowPass_transform_" + std::string(variant.name)).c_str(),
                                     LowPassTransform, variant);
    for (const overlap_save::PairedVariant& variant : overlap_save::pairedVariants)
        benchmark::RegisterBenchmark(("BM_SteepLowPass_" + std::string(variant.name)).c_str(), SteepLowPassBlock,
                                     variant);
    return true;
}();
BENCHMARK(BM_Create_Tables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstBlock_Design)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SteepLowPass_Design)->Unit(benchmark::kMillisecond);

// --widest=portable|avx2|avx512: the widest instructions the path's
// dispatchers may choose (processor::LimitTo), to measure on this processor
// what one without the wider instructions runs. The kernels' own figures
// name their variants and are measured alike.
int main(int argc, char** argv)
{
    const struct {
        const char* name;
        processor::Level level;
    } levels[] = {{"portable", processor::Level::portable},
                  {"avx2", processor::Level::avx2},
                  {"avx512", processor::Level::avx512}};
    const std::string option = "--widest=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind(option, 0) != 0) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string name = argument.substr(option.size());
        const auto level = std::find_if(std::begin(levels), std::end(levels), [&](const auto& l) { return name == l.name; });
        if (level == std::end(levels)) {
            std::fprintf(stderr, "tarnex_bench: --widest takes portable, avx2 or avx512, not '%s'\n", name.c_str());
            return 2;
        }
        processor::LimitTo(level->level);
        benchmark::AddCustomContext("widest", name);
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
