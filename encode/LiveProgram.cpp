// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/LiveProgram.h"

#include <cmath>

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "encode/DeviceCatalog.h"
#include "encode/SettingWords.h"
#include "options/SignalOptions.h"
#include "rds/Quoted.h"

namespace {

std::string Fixed(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The last 60 s power in dBr, "none" before a block was measured.
std::string WindowPower(const LiveStream::PowerLimiting& p)
{
    return std::isfinite(p.windowDbr) ? Fixed(p.windowDbr, 2) : "none";
}

// The MPX power limiter for the status line, while a limit is set (nothing
// otherwise): the last 60 s power and the gain's reduction.
std::string PowerLimitingShown(const LiveStream::PowerLimiting& p)
{
    if (std::isnan(p.limitDbr))
        return "";
    return "  MPX power " + WindowPower(p) + " dBr/60 s, gain -" + Fixed(p.reductionDb, 1) + " dB";
}

std::string Bar(double level)
{
    constexpr int width = 10;
    const int filled = level <= 0.0 ? 0 : level >= 1.0 ? width : static_cast<int>(level * width + 0.5);
    return std::string(1, '[')
        .append(static_cast<std::size_t>(filled), '#')
        .append(static_cast<std::size_t>(width - filled), '.')
        .append(1, ']');
}

double Seconds(LiveProgram::Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

}

LiveProgram::LiveProgram(const LiveSettings& settings, cli::StopSignals& signals, Journal& journal)
    : settings(settings), signals(signals), journal(journal),
      stream(settings),
      commands(stream, [this] { return StatusReply(); }, RtTemplate(settings.rtTemplate))
{
    const DeviceCatalog catalog(stream.Engine());
    device = catalog.Name(catalog.Find(settings.device));
    // What the control channel changed in earlier runs, over the
    // configuration, before the stream opens with it.
    if (!settings.state.empty())
        state.emplace(settings.state, journal).Apply(commands);
    std::optional<ControlChannel::Network> network;
    if (settings.controlTcp) {
        network = ControlChannel::Network{*settings.controlTcp, settings.controlAllow, std::nullopt};
        if (!settings.controlSecretFile.empty())
            network->secret = ControlSecret::Read(settings.controlSecretFile);
    }
    if (!settings.control.empty() || network)
        control.emplace(settings.control, settings.controlMode, commands, journal, ControlChannel::standardLimits,
                        std::move(network));
    Open();
}

void LiveProgram::Open()
{
    const DeviceCatalog catalog(stream.Engine());
    if (!stream.Open(catalog.Find(device)))
        throw std::runtime_error("cannot open " + Quoted(device) + ": " + stream.Error());
    journal.Event("on air on " + Describe());
}

std::string LiveProgram::Describe() const
{
    // Beyond the stereo switch and the pre-emphasis, only what differs from
    // the defaults: the steep low-pass goes with RDS.
    const SignalSettings& signal = stream.Signal();
    std::string shown = Quoted(device) + ", " + (stream.Stereo() ? "stereo" : "mono") + ", pre-emphasis " +
                        SettingWords::PreEmphasisShown(stream.PreEmphasis()) + (stream.RdsOn() ? ", RDS" : "");
    if (signal.steepLowPass != stream.RdsOn())
        shown += signal.steepLowPass ? ", steep low-pass" : ", without the steep low-pass";
    if (signal.dcBlock)
        shown += ", DC block";
    if (stream.Gain() != 0.0)
        shown += ", gain " + SignalOptions::GainShown(stream.Gain());
    if (stream.Test() != TestSignal::Kind::off)
        shown += ", " + TestOnAir();
    return shown;
}

std::string LiveProgram::TestOnAir() const
{
    const SignalSettings& signal = stream.Signal();
    std::string shown("TEST SIGNAL ");
    shown.append(SignalOptions::TestSignalWord(stream.Test()));
    if (stream.Test() != TestSignal::Kind::pilot)
        shown.append(" ")
            .append(Fixed(signal.testFrequency, 0))
            .append(" Hz ")
            .append(Fixed(100.0 * signal.testLevel, 0))
            .append(" %");
    return shown.append(" ON AIR");
}

int LiveProgram::Run()
{
    auto nextTick = Clock::now();
    std::vector<pollfd> waits;
    for (;;) {
        waits.assign(1, pollfd{signals.Descriptor(), POLLIN, 0});
        if (control)
            control->AddWaits(waits);
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - Clock::now());
        const int ready = poll(waits.data(), waits.size(), static_cast<int>(std::max<long>(wait.count(), 0)));
        if (ready < 0 && errno != EINTR)
            throw std::runtime_error(std::string("waiting for events: ") + std::strerror(errno));
        if (ready > 0 && (waits[0].revents & POLLIN) != 0) {
            if (const int signal = signals.Caught()) {
                stream.Close();
                journal.Event(cli::StopSignals::Name(signal) + ": stream closed, stopping");
                return 0;
            }
        }
        if (control)
            control->Serve(waits);
        const auto now = Clock::now();
        if (now >= nextTick) {
            nextTick = now + tick;
            if (!Watch(now))
                return 1;
            journal.Status(StatusLine());
        }
    }
}

bool LiveProgram::Watch(Clock::time_point now)
{
    if (!lostSince) {
        if (now >= nextClock) {
            stream.KeepClock();
            nextClock = now + clockInterval;
        }
        ReportTrouble(now);
        if (!stream.Lost())
            return true;
        lostSince = now;
        nextAttempt = now + retry;
        attemptReported = false;
        const std::string lost = "stream on " + Quoted(device) + " lost: " + stream.Error();
        if (!settings.reconnect) {
            journal.Error(lost + " Stopping (--no-reconnect).");
            return false;
        }
        journal.Error(lost + " Reopening it every " + std::to_string(retry.count()) + " s.");
        return true;
    }
    if (now >= nextAttempt)
        Reopen(now);
    return true;
}

void LiveProgram::Reopen(Clock::time_point now)
{
    nextAttempt = now + retry;
    stream.Close();
    try {
        // A server that came back lists its devices afresh; the device is
        // found again by its name.
        if (!DeviceCatalog(stream.Engine()).Has(device))
            stream.Reprobe();
        const DeviceCatalog catalog(stream.Engine());
        if (stream.Open(catalog.Find(device))) {
            journal.Event("on air again on " + Describe() + ", " + Fixed(Seconds(Clock::now() - *lostSince), 1) +
                          " s after the stream was lost");
            lostSince.reset();
            ++recoveries;
            return;
        }
        // The engine probed again on the way: a device gone from the new
        // listing leaves the library only a complaint about a parameter.
        if (!attemptReported)
            journal.Error("cannot reopen " + Quoted(device) + " yet: " +
                          (DeviceCatalog(stream.Engine()).Has(device) ? stream.Error()
                                                                      : "the audio system no longer lists it"));
    } catch (const DeviceError& error) {
        if (!attemptReported)
            journal.Error(std::string("cannot reopen yet: ") + error.what());
    }
    attemptReported = true;
}

ControlCommands::Fields LiveProgram::StatusReply()
{
    const LiveStream::Levels levels = stream.Read();
    const LiveStream::Counts counts = stream.Count();
    // While the stream is lost the meters hold the last block's peaks:
    // they are not shown as if they were the programme's.
    const auto level = [&](double value) { return lostSince ? std::string("lost") : Fixed(value, 4); };
    ControlCommands::Fields fields = {
        {"state", lostSince ? "lost" : "on-air"},
        {"device", device},
        {"stereo", std::string(SettingWords::SwitchWord(stream.Stereo()))},
        {"preemphasis", std::string(SettingWords::PreEmphasisWord(stream.PreEmphasis()))},
        {"left", level(levels.left)},
        {"right", level(levels.right)},
        {"mpx", level(levels.output)},
        {"gain", Fixed(stream.Gain(), 2)},
        {"test", std::string(SignalOptions::TestSignalWord(stream.Test()))},
        {"blocks", std::to_string(counts.blocks)},
        {"overruns", std::to_string(counts.inputOverflows)},
        {"underruns", std::to_string(counts.outputUnderflows)},
        {"recoveries", std::to_string(recoveries)},
    };
    // While a limit is set: the limit, the gain's reduction (dB) and the
    // last 60 s power (dBr, "none" before a block was measured).
    const LiveStream::PowerLimiting power = stream.ReadPowerLimiting();
    if (!std::isnan(power.limitDbr)) {
        fields.emplace_back("mpxpower", Fixed(power.limitDbr, 1));
        fields.emplace_back("mpxpower-reduction", Fixed(power.reductionDb, 2));
        fields.emplace_back("mpxpower-60s", WindowPower(power));
    }
    if (lostSince)
        fields.emplace_back("lost-for", Fixed(Seconds(Clock::now() - *lostSince), 1));
    return fields;
}

std::string LiveProgram::StatusLine()
{
    if (lostSince)
        return "OFF AIR  " + Quoted(device) + " lost " + Fixed(Seconds(Clock::now() - *lostSince), 0) +
               " s ago, reopening every " + std::to_string(retry.count()) + " s";
    const LiveStream::Levels levels = stream.Read();
    const LiveStream::Counts counts = stream.Count();
    // A test signal replaces the programme: the line says so before anything else.
    std::string line = stream.Test() != TestSignal::Kind::off ? TestOnAir().insert(0, "*** ").append(" ***  ")
                                                              : std::string("ON AIR  ");
    line.append(stream.Stereo() ? "stereo" : "mono  ");
    if (stream.Gain() != 0.0)
        line.append("  gain ").append(SignalOptions::GainShown(stream.Gain()));
    line += "  L " + Bar(levels.left) + " " + Fixed(levels.left, 2) + "  R " + Bar(levels.right) + " " +
            Fixed(levels.right, 2) + "  MPX " + Bar(levels.output) + " " + Fixed(levels.output, 2) + "  blocks " +
            std::to_string(counts.blocks) + PowerLimitingShown(stream.ReadPowerLimiting());
    if (counts.inputOverflows != 0 || counts.outputUnderflows != 0)
        line += "  overruns " + std::to_string(counts.inputOverflows) + " underruns " +
                std::to_string(counts.outputUnderflows);
    return line;
}

void LiveProgram::ReportTrouble(Clock::time_point now)
{
    // At most one line per interval, with what came since the last one.
    const LiveStream::Counts counts = stream.Count();
    if (now < nextTroubleReport || (counts.inputOverflows == reported.inputOverflows &&
                                    counts.outputUnderflows == reported.outputUnderflows))
        return;
    journal.Error("stream trouble: " + std::to_string(counts.inputOverflows - reported.inputOverflows) +
                  " input overruns and " + std::to_string(counts.outputUnderflows - reported.outputUnderflows) +
                  " output underruns since the last report (" + std::to_string(counts.inputOverflows) + " and " +
                  std::to_string(counts.outputUnderflows) + " in all)");
    reported = counts;
    nextTroubleReport = now + troubleInterval;
}
