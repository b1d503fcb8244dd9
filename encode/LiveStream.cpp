// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/LiveStream.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <limits>

#include "options/PathSetUp.h"
#include "rds/ProgrammeClock.h"

LiveStream::LiveStream(const SignalSettings& signal, RtAudio::Api api)
    : encoder(api), signal(signal), stereo(signal.stereo), preEmphasis(signal.preEmphasis),
      mpxPowerLimit(signal.mpxPowerLimit.value_or(MpxPowerLimiter::off)),
      rds(signal.rds ? std::optional<RdsSettings>(signal.rdsSettings) : std::nullopt)
{
    // The device is found again by its name, which only the back end it is
    // listed on knows. Re-probing that one alone keeps the others out of an
    // outage: their probes' messages out of the journal every 2 s, and their
    // brief opening of the sound card out of the way of a restarting server.
    encoder.sound.probeApi = encoder.sound.audio->getCurrentApi();
    if (rds)
        rds->Build(rdsContent);
}

void LiveStream::HandOver()
{
    opening = Opening{signal, stereo, preEmphasis, mpxPowerLimit, rds.has_value(), rdsContent};
    rdsChangedAway = false;
    away = true;
}

void LiveStream::TakeBack()
{
    away = false;
    if (stereo != opening.stereo)
        encoder.EnableStereo(stereo);
    if (preEmphasis != opening.preEmphasis)
        encoder.SetPreEmphasis(preEmphasis);
    if (mpxPowerLimit != opening.mpxPowerLimit)
        encoder.multiplex.powerLimiter.SetLimit(mpxPowerLimit);
    if (signal.gainDb != opening.signal.gainDb)
        encoder.multiplex.SetGain(signal.gainDb);
    if (signal.testSignal != opening.signal.testSignal)
        encoder.multiplex.SetTestSignal(signal.testSignal);
    if (rdsChangedAway)
        encoder.multiplex.PublishRds(rdsContent);
    KeepClock();
}

bool LiveStream::Open(unsigned int position)
{
    encoder.SetSoundCard(position);
    SetUpPath(encoder.multiplex, opening.signal);
    // The limit as the control channel last set it.
    encoder.multiplex.powerLimiter.SetLimit(opening.mpxPowerLimit);
    // Set up before the switch-on, which leaves RDS as it is: its bit 0
    // goes with the stream's first frame.
    if (opening.withRds)
        encoder.multiplex.SetUpRds(opening.rds);
    encoder.SwitchOn(opening.stereo, opening.preEmphasis);
    // The engine tries a second time, on a fresh probe of the audio system,
    // when the first try fails: an error with an open stream is one it
    // recovered from.
    error = encoder.GotError() ? encoder.GetLastRTAudioError() : "";
    if (!encoder.IsActive())
        return false;
    if (opening.withRds && opening.rds.clockTime)
        SendClock();
    return true;
}

void LiveStream::Close()
{
    encoder.Active(false);
}

bool LiveStream::Lost()
{
    if (encoder.IsActive())
        return false;
    error = encoder.GetLastRTAudioError();
    return true;
}

void LiveStream::SetMpxPowerLimit(double limitDbr)
{
    mpxPowerLimit = limitDbr;
    if (!away)
        encoder.multiplex.powerLimiter.SetLimit(limitDbr);
}

LiveStream::PowerLimiting LiveStream::ReadPowerLimiting() const
{
    if (away)
        return {mpxPowerLimit, 0.0, -std::numeric_limits<double>::infinity()};
    const MpxPowerLimiter& limiter = encoder.multiplex.powerLimiter;
    return {mpxPowerLimit, limiter.GainReductionDb(), limiter.WindowPowerDbr()};
}

void LiveStream::SetStereo(bool on)
{
    stereo = on;
    if (!away)
        encoder.EnableStereo(on);
}

void LiveStream::SetPreEmphasis(TimeConstant tc)
{
    preEmphasis = tc;
    if (!away)
        encoder.SetPreEmphasis(tc);
}

void LiveStream::SetGain(double db)
{
    signal.gainDb = db;
    if (!away)
        encoder.multiplex.SetGain(db);
}

void LiveStream::SetTestSignal(TestSignal::Kind kind)
{
    signal.testSignal = kind;
    if (!away)
        encoder.multiplex.SetTestSignal(kind);
}

LiveStream::Levels LiveStream::Read()
{
    if (away)
        return Levels{0.0, 0.0, 0.0};
    double* stats = encoder.GetSignalStats();
    const auto level = [&](int i) { return std::atomic_ref<double>(stats[i]).load(std::memory_order_relaxed); };
    return Levels{level(0), level(1), level(2)};
}

void LiveStream::PublishRds(const RdsSettings& settings, const RdsContent& content)
{
    *rds = settings;
    rdsContent = content;
    if (away) {
        rdsChangedAway = true;
        return;
    }
    encoder.multiplex.PublishRds(content);
    KeepClock();
}

void LiveStream::KeepClock()
{
    if (!away && rds && rdsContent.clockTime)
        SendClock();
}

void LiveStream::SendClock()
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count();
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    // The local offset goes out in half hours; a zone off that grid is sent as UTC.
    const int offset = local.tm_gmtoff % 1800 == 0 ? static_cast<int>(local.tm_gmtoff / 1800) : 0;
    encoder.multiplex.SetRdsClock(programme_clock::Anchor{micros * programme_clock::ticksPerSecond / 1000000,
                                                          encoder.multiplex.RdsBitOnAir(), offset});
}

LiveStream::Counts LiveStream::Count() const
{
    const TZemoSound& engine = encoder.sound;
    return Counts{engine.blocks.load(std::memory_order_relaxed), engine.inputOverflows.load(std::memory_order_relaxed),
                  engine.outputUnderflows.load(std::memory_order_relaxed)};
}
