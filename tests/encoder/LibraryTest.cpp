// SPDX-License-Identifier: GPL-3.0-or-later
// The encoder library as a host sees it: loaded with dlopen from its path and
// driven only through create, destroy and TarnexInterface, on the JACK dummy
// server of the test run. The encoder's own fields are inspected through the
// class declaration the library was built from, never changed behind its back
// except where a test says so.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "JackPeer.h"
#include "PathFixture.h"
#include "StreamFormat.h"
#include "TarnexInterface.h"
#include "measure/CompositeAnalysis.h"
#include "analyzer/QualityReport.h"
#include "encoder/CompositionWeights.h"
#include "encoder/TarnexEncoder.h"

namespace {

constexpr double rate = stream::sampleRate;

class Library {
public:
    Library() : handle(dlopen(TARNEX_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL))
    {
        if (!handle)
            return;
        create = reinterpret_cast<CreateFunction>(dlsym(handle, "create"));
        destroy = reinterpret_cast<DestroyFunction>(dlsym(handle, "destroy"));
    }
    ~Library()
    {
        if (handle)
            dlclose(handle);
    }

    void* handle;
    CreateFunction create = nullptr;
    DestroyFunction destroy = nullptr;
};

Library& TheLibrary()
{
    static Library library;
    return library;
}

struct Destroy {
    void operator()(TarnexInterface* encoder) const { TheLibrary().destroy(encoder); }
};
using Encoder = std::unique_ptr<TarnexInterface, Destroy>;

Encoder Create()
{
    return Encoder(TheLibrary().create());
}

TarnexEncoder& Inside(const Encoder& encoder)
{
    return *static_cast<TarnexEncoder*>(encoder.get());
}

// The engine is set for the stream's rate and block size.
void ExpectStreamSettings(const TarnexEncoder& inside)
{
    EXPECT_EQ(inside.sound.sampleRate, static_cast<unsigned int>(stream::sampleRate));
    EXPECT_EQ(inside.sound.bufferFrames, static_cast<unsigned int>(stream::blockFrames));
}

// Asks for a start on the device at this list position, after settings that
// the start must override: another rate and block size, 75 µs pre-emphasis.
void StartWithOtherSettings(TarnexInterface& encoder, unsigned int device)
{
    encoder.SetSampleRate(48000);
    encoder.SetBufferFrames(1024);
    encoder.SetPreEmphasis(TC_75us);
    encoder.SetSoundCard(device);
    encoder.Active(true);
}

double Level(TarnexInterface& encoder, int i)
{
    return std::atomic_ref<double>(encoder.GetSignalStats()[i]).load(std::memory_order_relaxed);
}

// Waits until the output level has changed `changes` times: each change is a
// statistics window of 5000 frames, so two mean a whole new block began.
void WaitForWindows(TarnexInterface& encoder, int changes)
{
    double last = Level(encoder, 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (changes > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const double now = Level(encoder, 2);
        if (now != last) {
            last = now;
            --changes;
        }
    }
    ASSERT_EQ(changes, 0) << "the stream delivered no blocks";
}

std::vector<float> Tone(double frequency, double amplitude, int frames)
{
    std::vector<float> tone(frames);
    for (int n = 0; n < frames; ++n)
        tone[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / rate));
    return tone;
}

// Records `frames` frames of the encoder's output while feeding a 1 kHz tone
// into the left input and a 2.5 kHz tone into the right (loops of whole
// cycles), after letting the output settle for a few blocks.
struct Recording {
    std::vector<double> left;
    std::vector<double> right;
    double levels[3];   // the encoder's level triple at the end, tones still playing
};

void Report(const std::string& name, double value)
{
    std::ostringstream text;
    text.precision(10);
    text << value;
    ::testing::Test::RecordProperty(name, text.str());
}

Recording RecordComposite(TarnexInterface& encoder, int frames)
{
    JackPeer::Plan plan;
    plan.clientName = "tarnex-library-test";
    plan.feed = {Tone(1000.0, 0.5, 192), Tone(2500.0, 0.25, 384)};
    plan.loop = true;
    const int settle = 6 * stream::blockFrames;
    plan.recordFrames = static_cast<std::size_t>(settle + frames);
    JackPeer peer(plan);
    EXPECT_TRUE(peer.WaitRecorded(plan.recordFrames, std::chrono::seconds(20)));
    Recording recording;
    for (int c = 0; c < 2; ++c) {
        const std::span<const float> channel = peer.Recorded(c).subspan(settle, frames);
        (c == 0 ? recording.left : recording.right).assign(channel.begin(), channel.end());
    }
    for (int i = 0; i < 3; ++i)
        recording.levels[i] = Level(encoder, i);
    return recording;
}

}

TEST(Library, ExportsAndLifetime)
{
    Library& library = TheLibrary();
    ASSERT_NE(library.handle, nullptr) << dlerror();
    ASSERT_NE(library.create, nullptr);
    ASSERT_NE(library.destroy, nullptr);
    for (const char* hidden : {"_ZN13TarnexEncoder6ActiveEb", "_ZN11Multiplexer6UpdateEPdS0_i", "Update"})
        EXPECT_EQ(dlsym(library.handle, hidden), nullptr) << hidden;

    library.destroy(nullptr);

    Encoder encoder = Create();
    ASSERT_NE(encoder, nullptr);
    EXPECT_FALSE(encoder->IsActive());
    EXPECT_FALSE(encoder->GotError());
    EXPECT_STREQ(encoder->GetLastRTAudioError(), "");
    double* stats = encoder->GetSignalStats();
    EXPECT_EQ(encoder->GetSignalStats(), stats);
    EXPECT_EQ(stats[0] + stats[1] + stats[2], 0.0);

    const SDeviceList* devices = encoder->GetDevices();
    ASSERT_NE(devices, nullptr);
    EXPECT_EQ(encoder->GetDevices(), devices);
    ASSERT_GE(devices->count, 1u);
    EXPECT_STREQ(devices->devices[0].name, "system");
    ASSERT_GE(devices->devices[0].sampleRateCount, 1u);
    EXPECT_EQ(devices->devices[0].sampleRates[0], static_cast<unsigned int>(stream::sampleRate));

    const TarnexEncoder& inside = Inside(encoder);
    EXPECT_EQ(inside.multiplex.genSettings.freq, 4800.0);
    EXPECT_EQ(inside.multiplex.genSettings.sampleRate, 44100);
    EXPECT_TRUE(inside.multiplex.stereo.load());
    EXPECT_TRUE(BothEmphasisFiltersAt(inside.multiplex, TC_50us));
    EXPECT_EQ(inside.multiplex.clipper.compressionPoint, 0.85);
    ExpectStreamSettings(inside);
}

TEST(Library, SoundCardIsAListPosition)
{
    Encoder encoder = Create();
    TarnexEncoder& inside = Inside(encoder);
    ASSERT_GE(inside.sound.deviceList.count, 1u);
    const struct {
        unsigned int position;
        unsigned int device;
    } cases[] = {{0, inside.sound.deviceList.devices[0].id}, {3, 3}, {~0u, ~0u}};
    for (const auto& c : cases) {
        encoder->SetSoundCard(c.position);
        EXPECT_EQ(inside.sound.outputParams.deviceId, c.device) << c.position;
        EXPECT_EQ(inside.sound.inputParams.deviceId, c.device) << c.position;
    }
    // As if the device before it could not be probed: the listed record's
    // own index is used, not the position.
    inside.sound.deviceList.devices[0].id = 5;
    encoder->SetSoundCard(0);
    EXPECT_EQ(inside.sound.outputParams.deviceId, 5u);
    EXPECT_EQ(inside.sound.inputParams.deviceId, 5u);
}

TEST(Library, SwitchingOnForcesTheStreamSettings)
{
    Encoder encoder = Create();
    TarnexEncoder& inside = Inside(encoder);

    // A start that the audio library refuses shows what was requested.
    StartWithOtherSettings(*encoder, 99);
    EXPECT_FALSE(encoder->IsActive());
    ASSERT_TRUE(encoder->GotError());
    const std::string message = encoder->GetLastRTAudioError();
    EXPECT_FALSE(message.empty());
    EXPECT_FALSE(encoder->GotError());
    EXPECT_EQ(encoder->GetLastRTAudioError(), message);
    ExpectStreamSettings(inside);
    EXPECT_TRUE(BothEmphasisFiltersAt(inside.multiplex, TC_50us));
    EXPECT_EQ(inside.multiplex.genSettings.freq, stream::pilotFrequency);

    // The same settings on a valid device: the JACK server runs at the
    // stream's rate and would refuse a 48000 stream.
    StartWithOtherSettings(*encoder, 0);
    ASSERT_TRUE(encoder->IsActive());
    EXPECT_FALSE(encoder->GotError());
    ExpectStreamSettings(inside);
    EXPECT_TRUE(BothEmphasisFiltersAt(inside.multiplex, TC_50us));

    // Switching on an encoder that is on does nothing: the pre-emphasis the
    // running path took stays, no reset, no error.
    encoder->SetPreEmphasis(TC_75us);
    WaitForWindows(*encoder, 3);
    encoder->Active(true);
    EXPECT_TRUE(encoder->IsActive());
    encoder->Active(false);
    EXPECT_FALSE(encoder->IsActive());
    EXPECT_TRUE(BothEmphasisFiltersAt(inside.multiplex, TC_75us));
    encoder->Active(false);
    EXPECT_FALSE(encoder->GotError()) << "a stop without a stream must not reach the audio library";
}

TEST(Library, LiveCompositeOnTheSoundCard)
{
    Encoder encoder = Create();
    encoder->SetSoundCard(0);
    encoder->Active(true);
    ASSERT_TRUE(encoder->IsActive()) << encoder->GetLastRTAudioError();
    encoder->EnableStereo(true);
    encoder->SetPreEmphasis(TC_50us);

    const int frames = stream::sampleRate;   // one second: whole cycles of every tone
    const Recording stereo = RecordComposite(*encoder, frames);
    EXPECT_EQ(stereo.left, stereo.right) << "both output channels carry the composite";
    const std::vector<double>& m = stereo.left;

    const double measuredPilotFrequency = composite::MeasurePilotFrequency(m, rate);
    const composite::Tone pilot = composite::MeasureTone(m, stream::pilotFrequency, rate);
    EXPECT_NEAR(measuredPilotFrequency, stream::pilotFrequency, 0.001);
    EXPECT_NEAR(pilot.amplitude, weight::pilot, 1e-4);

    // Left carries 1 kHz, right 2.5 kHz. The sum sits at baseband with its
    // weight, the difference on the subcarrier with its own: right's tone
    // with inverted sign, both in phase with twice the pilot's phase.
    const composite::Baseband difference = composite::DemodulateDifference(m, pilot, stream::pilotFrequency, rate);
    for (const auto& [frequency, sign] : {std::pair{1000.0, 1.0}, std::pair{2500.0, -1.0}}) {
        const composite::Tone sum = composite::MeasureTone(m, frequency, rate);
        const composite::Tone inPhase = composite::MeasureTone(difference.inPhase, frequency, rate);
        const composite::Tone quadrature = composite::MeasureTone(difference.quadrature, frequency, rate);
        EXPECT_GT(sum.amplitude, 0.05) << frequency;
        EXPECT_NEAR(inPhase.amplitude / sum.amplitude, weight::difference / weight::sum, 1e-3) << frequency;
        EXPECT_LT(quadrature.amplitude, 1e-3 * inPhase.amplitude) << frequency;
        const double expectedPhase = sign > 0 ? sum.phase : sum.phase + std::numbers::pi;
        EXPECT_NEAR(composite::PhaseDifference(inPhase.phase, expectedPhase), 0.0, 1e-3) << frequency;

        // A standard receiver adds and subtracts sum and difference with
        // equal weights, which leaves the weights' difference of each
        // channel in the other.
        const std::complex<double> s = std::polar(sum.amplitude, sum.phase);
        const std::complex<double> d = std::polar(inPhase.amplitude, inPhase.phase);
        const double separation = 20.0 * std::log10(std::abs(s + sign * d) / std::abs(s - sign * d));
        EXPECT_NEAR(separation, QualityReport::WeightLimitedSeparation(), 0.1) << frequency;
        Report(frequency == 1000.0 ? "separation_left_to_right_db" : "separation_right_to_left_db", separation);
    }
    Report("pilot_frequency_hz", measuredPilotFrequency);
    Report("pilot_amplitude", pilot.amplitude);

    // Level triple: peaks of the raw inputs and of the composite.
    double outputPeak = 0.0;
    for (double x : m)
        outputPeak = std::max(outputPeak, std::fabs(x));
    EXPECT_NEAR(stereo.levels[0], 0.5, 2e-3);
    EXPECT_NEAR(stereo.levels[1], 0.25, 2e-3);
    EXPECT_NEAR(stereo.levels[2], outputPeak, 5e-3);

    // Mono: the mean of the channels, no pilot and no subcarrier.
    encoder->EnableStereo(false);
    const Recording mono = RecordComposite(*encoder, frames);
    EXPECT_EQ(mono.left, mono.right);
    EXPECT_LT(composite::MeasureTone(mono.left, stream::pilotFrequency, rate).amplitude, 1e-6);
    for (double sideband : {37000.0, 39000.0, 35500.0, 40500.0})
        EXPECT_LT(composite::MeasureTone(mono.left, sideband, rate).amplitude, 1e-6) << sideband;
    EXPECT_NEAR(composite::MeasureTone(mono.left, 1000.0, rate).amplitude /
                    composite::MeasureTone(m, 1000.0, rate).amplitude,
                weight::mono / weight::sum, 1e-3);

    // Off and on again: the pilot is back.
    encoder->Active(false);
    EXPECT_FALSE(encoder->IsActive());
    encoder->Active(true);
    encoder->EnableStereo(true);
    ASSERT_TRUE(encoder->IsActive());
    const Recording again = RecordComposite(*encoder, 96000);
    EXPECT_NEAR(composite::MeasureTone(again.left, stream::pilotFrequency, rate).amplitude, weight::pilot, 1e-4);

    // Destroyed while running: the stream goes away with it.
    encoder.reset();
    const std::vector<std::string> ports = JackPeer::Ports();
    EXPECT_TRUE(std::none_of(ports.begin(), ports.end(),
                             [](const std::string& port) { return port.starts_with("RtApiJack"); }));
}

TEST(Library, ControlThreadChangesWhileStreaming)
{
    Encoder encoder = Create();
    encoder->SetSoundCard(0);
    encoder->Active(true);
    ASSERT_TRUE(encoder->IsActive());

    // The panel's calls, thousands of times, while blocks run.
    double seen = 0.0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    long calls = 0;
    while (std::chrono::steady_clock::now() < until || calls < 5000) {
        encoder->EnableStereo(calls % 2 == 0);
        encoder->SetPreEmphasis(static_cast<TimeConstant>(calls % 3));
        for (int i = 0; i < 3; ++i)
            seen += Level(*encoder, i);
        ++calls;
    }
    encoder->EnableStereo(true);
    encoder->SetPreEmphasis(TC_75us);
    WaitForWindows(*encoder, 3);
    encoder->Active(false);
    EXPECT_GT(seen, 0.0);
    EXPECT_TRUE(BothEmphasisFiltersAt(Inside(encoder).multiplex, TC_75us));
    EXPECT_FALSE(encoder->GotError());
}

TEST(Library, EncodersShareTheProcessWideFilters)
{
    // Two encoders, each switched on and off once so that its processing
    // function is bound; then driven directly, one after the other.
    Encoder first = Create();
    Encoder second = Create();
    for (const Encoder* encoder : {&first, &second}) {
        (*encoder)->SetSoundCard(0);
        (*encoder)->Active(true);
        ASSERT_TRUE((*encoder)->IsActive());
        (*encoder)->Active(false);
    }
    std::vector<double> loud(2 * 512, 0.7), silence(2 * 512, 0.0), out(2 * 512);
    Inside(first).sound.process(loud.data(), out.data(), static_cast<int>(loud.size()));
    Inside(second).multiplex.EnableStereo(false);
    Inside(second).sound.process(silence.data(), out.data(), static_cast<int>(silence.size()));
    // The second encoder's silence is filtered together with the first's
    // loud tail: its first outputs are not silent, its later ones are.
    EXPECT_GT(std::fabs(out[0]), 0.1);
    EXPECT_LT(std::fabs(out[2 * 400]), 1e-12);
}
