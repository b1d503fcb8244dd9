// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/LiveProgram.h"

#include <cmath>

#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "encode/AudioSystems.h"
#include "encode/DeviceCatalog.h"
#include "encode/SettingWords.h"
#include "options/SignalOptions.h"
#include "rds/Quoted.h"

namespace {

// Opens the stream, then turns an event loop that serves control lines and the journal at each
// wake-up and looks at the stream once per tick. Where the stream stands is read from lostSince
// and worker.Busy(): on air, lost, or being reopened. A loss found by Watch leads through
// StartReopen to Reopen on the worker, and EndReopen takes the result up on the loop's thread.
// HandOver comes before each piece of library work and TakeBack after a reopening, so that
// settings changed in between are kept and applied afterwards. The free functions at the top shape
// numbers and text for the status and the journal.
std::string Fixed(double value, int decimals)
{
    // snprintf stops after 31 characters and still ends the text, so a number too long for the
    // buffer comes out cut.
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The last 60 s power in dBr, "none" before a block was measured.
std::string WindowPower(const LiveStream::PowerLimiting& p)
{
    // Minus infinity, which the stream reports while it is handed over, ends up here as "none"
    // too.
    return std::isfinite(p.windowDbr) ? Fixed(p.windowDbr, 2) : "none";
}

// The MPX power limiter for the status line, while a limit is set (nothing
// otherwise): the last 60 s power and the gain's reduction.
std::string PowerLimitingShown(const LiveStream::PowerLimiting& p)
{
    // NaN stands for "no limit set"; it has to be asked with isnan, as NaN compares unequal even
    // to itself.
    if (std::isnan(p.limitDbr))
        return "";
    // The minus sign is part of the text: a reductionDb of 1.5 reads "gain -1.5 dB".
    return "  MPX power " + WindowPower(p) + " dBr/60 s, gain -" + Fixed(p.reductionDb, 1) + " dB";
}

std::string Bar(double level)
{
    // Rounds to the nearest tenth: 0.26 gives 2.6 + 0.5 = 3.1, so three marks, "[###.......]".
    // Levels beyond 0 to 1 are clamped first, since a negative count cast to size_t below would
    // ask for an enormous string.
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

// The test hook's AFTER,FOR, in seconds: none when the variable is not set.
std::optional<std::pair<double, double>> StallForTestAsked()
{
    constexpr const char* name = "TARNEX_TEST_STALL_MAIN_LOOP";
    const char* text = std::getenv(name);
    if (text == nullptr)
        return std::nullopt;
    // The %c after the second number is there to catch trailing text: "2,5" converts two items and
    // passes, "2,5s" converts three and "2" only one, and both are refused. The ranges are written
    // as !(in range) so that NaN, which %lf reads, fails them as well.
    double after = -1, length = -1;
    char end;
    if (std::sscanf(text, "%lf,%lf%c", &after, &length, &end) != 2 || !(after >= 0 && after <= 3600) ||
        !(length >= 0 && length <= 3600))
        throw std::runtime_error(std::string(name) + ": AFTER,FOR in seconds (0 to 3600) expected, not " +
                                 Quoted(text));
    return std::pair{after, length};
}

}

// The stream is made before the commands, which keep working on it, and that follows the order in
// which the members are declared, not the order written here. Making it opens no device yet; that
// is left to Open() at the end.
LiveProgram::LiveProgram(const LiveSettings& settings, cli::StopSignals& signals, Journal& journal,
                         LibraryMessages& messages)
    : settings(settings), signals(signals), journal(journal), messages(messages),
      stream(std::make_unique<LiveStream>(settings, AudioSystems::Choose(settings.audioSystem, settings.device))),
      commands(*stream, [this] { return StatusReply(); }, RtTemplate(settings.rtTemplate))
{
    // Read first, so that a malformed value ends the start before the device is opened.
    const auto stall = StallForTestAsked();
    const DeviceCatalog catalog(stream->Engine());
    // The setting may be an index, a prefix or empty. It is resolved once to the full name,
    // because every later opening looks the device up afresh and an index may have shifted by
    // then.
    device = catalog.Name(catalog.Find(settings.device));
    // What the control channel changed in earlier runs, over the
    // configuration, before the stream opens with it.
    if (!settings.state.empty())
        state.emplace(settings.state, journal).Apply(commands);
    std::optional<ControlChannel::Network> network;
    // The secret is read only along with a TCP address; a secret file without one is left unread.
    if (settings.controlTcp) {
        network = ControlChannel::Network{*settings.controlTcp, settings.controlAllow, std::nullopt};
        if (!settings.controlSecretFile.empty())
            network->secret = ControlSecret::Read(settings.controlSecretFile);
    }
    // Either a control path or a TCP address is enough for a channel; with neither, control stays
    // empty and the loop skips it.
    if (!settings.control.empty() || network)
        control.emplace(settings.control, settings.controlMode, commands, journal, ControlChannel::standardLimits,
                        std::move(network));
    // Comes after the saved state was applied, so that the stream starts with those values.
    Open();
    if (stall) {
        // Counted from here, with the stream open: "2,5" stalls the loop about 2 s from now, for 5
        // s.
        stallAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stall->first));
        stallFor = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(stall->second));
    }
}

void LiveProgram::Open()
{
    const DeviceCatalog catalog(stream->Engine());
    // Open() on the stream takes its settings from the copy made by HandOver, so this is needed
    // here too, although no worker is involved.
    stream->HandOver();
    const bool opened = stream->Open(catalog.Find(device));
    stream->TakeBack();
    if (!opened)
        throw std::runtime_error("cannot open " + Quoted(device) + ": " + stream->Error());
    messages.Forget();
    journal.Event("on air on " + Describe());
    const auto now = Clock::now();
    // Starts the count at the opening, so a stream that ends before its first block is dated from
    // here.
    blocksMoved = now;
    // A full interval ahead, because TakeBack has just sent the clock time.
    nextClock = now + clockInterval;
    notifier.Ready();
    notifier.Status(ServiceState(), now);
}

std::string LiveProgram::Describe() const
{
    // Beyond the stereo switch and the pre-emphasis, only what differs from
    // the defaults: the steep low-pass goes with RDS.
    const SignalSettings& signal = stream->Signal();
    std::string shown = Quoted(device) + ", " + (stream->Stereo() ? "stereo" : "mono") + ", pre-emphasis " +
                        SettingWords::PreEmphasisShown(stream->PreEmphasis()) + (stream->RdsOn() ? ", RDS" : "");
    // RDS with the steep low-pass, or neither of them, adds nothing. RDS without it adds "without
    // the steep low-pass", and the low-pass without RDS adds "steep low-pass".
    if (signal.steepLowPass != stream->RdsOn())
        shown += signal.steepLowPass ? ", steep low-pass" : ", without the steep low-pass";
    if (signal.dcBlock)
        shown += ", DC block";
    if (stream->Gain() != 0.0)
        shown += ", gain " + SignalOptions::GainShown(stream->Gain());
    if (stream->Test() != TestSignal::Kind::off)
        shown += ", " + TestOnAir();
    return shown;
}

std::string LiveProgram::TestOnAir() const
{
    const SignalSettings& signal = stream->Signal();
    std::string shown("TEST SIGNAL ");
    shown.append(SignalOptions::TestSignalWord(stream->Test()));
    // The pilot is shown by its word alone. For the others testLevel is a fraction: 0.9 reads "90
    // %".
    if (stream->Test() != TestSignal::Kind::pilot)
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
        // Rebuilt on each turn, as the other parties append as many entries as they need. The
        // signal descriptor must stay first: it is looked up as waits[0] below.
        waits.assign({pollfd{signals.Descriptor(), POLLIN, 0}, pollfd{worker.Descriptor(), POLLIN, 0}});
        journal.AddWaits(waits);
        messages.AddWaits(waits);
        if (control)
            control->AddWaits(waits);
        auto until = nextTick;
        if (const auto due = notifier.Due(); due && *due < until)
            until = *due;
        // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and the loop would
        // spin until the time came. The lower bound of 0 matters as well, since poll takes a
        // negative timeout as waiting without end.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        const int ready = poll(waits.data(), waits.size(), static_cast<int>(std::max<long>(wait.count(), 0)));
        // EINTR is no failure; the turn goes on and the next one waits again.
        if (ready < 0 && errno != EINTR)
            throw std::runtime_error(std::string("waiting for events: ") + std::strerror(errno));
        if (ready > 0 && (waits[0].revents & POLLIN) != 0) {
            if (const int signal = signals.Caught())
                return Stop(0, cli::StopSignals::Name(signal) + ": stream closed, stopping");
        }
        if (control)
            control->Serve(waits);
        // Only here, with the worker done, may attempt be read and the stream taken back.
        if (worker.Busy() && worker.Finished())
            EndReopen();
        messages.Tell(journal);
        journal.Serve();
        const auto now = Clock::now();
        if (now >= nextTick) {
            // Counted from now and not from the last due time, so a late turn is followed by one
            // tick and not by a burst of missed ones.
            nextTick = now + tick;
            // Watch has already put the reason in the journal, hence the empty text.
            if (!Watch(now))
                return Stop(1, "");
            journal.Status(StatusLine());
            notifier.Status(ServiceState(), now);
            StallForTest(now);
        }
        // Takes the time again, because the work above may have used some of it.
        const bool stuck = worker.Busy() && Clock::now() - worker.Since() >= stuckAfter;
        notifier.Tick(Clock::now(), !stuck);
    }
}

bool LiveProgram::Watch(Clock::time_point now)
{
    // While the worker has the stream, the loop only checks how long it has been gone. The report
    // is made once per attempt, as StartReopen clears the flag.
    if (worker.Busy()) {
        if (!stuckReported && now - worker.Since() >= stuckAfter) {
            journal.Error("the audio library has not returned for " + std::to_string(stuckAfter.count()) +
                          " s from reopening " + Quoted(device) + "; waiting for it");
            stuckReported = true;
        }
        return true;
    }
    if (!lostSince) {
        NoteBlocks(now);
        if (now >= nextClock) {
            stream->KeepClock();
            nextClock = now + clockInterval;
        }
        ReportTrouble(now);
        if (!stream->Lost())
            return true;
        // Counted from the last block seen, not from now: the loss is found
        // only once the stream has been silent for a while.
        lostSince = blocksMoved;
        // The first attempt waits a full retry after the loss was found, not after the last block.
        nextAttempt = now + retry;
        attemptReported = false;
        // Error() has the reason of this loss because Lost() has just fetched it; asked earlier,
        // it would give an older text.
        const std::string lost = "stream on " + Quoted(device) + " lost: " + stream->Error();
        if (!settings.reconnect) {
            journal.Error(lost + " Stopping (--no-reconnect).");
            return false;
        }
        journal.Error(lost + " Reopening it every " + std::to_string(retry.count()) + " s.");
        return true;
    }
    if (now >= nextAttempt)
        StartReopen(now);
    return true;
}

void LiveProgram::NoteBlocks(Clock::time_point now)
{
    const std::uint64_t blocks = stream->Count().blocks;
    // Compares for a difference, not for growth, so a count that starts over also passes for
    // movement. The time noted is that of the tick that saw it, and so may lie about a tick after
    // the block itself.
    if (blocks != blocksSeen) {
        blocksSeen = blocks;
        blocksMoved = now;
    }
}

void LiveProgram::StartReopen(Clock::time_point now)
{
    // Measured from the start of the attempt: one that takes 3 s leaves the next already due, and
    // it starts at the first tick after this one was taken up.
    nextAttempt = now + retry;
    stuckReported = false;
    // Must come before the start: it copies the settings for the worker to open with, and from
    // then on the setters only note changes instead of reaching into the engine.
    stream->HandOver();
    worker.Start([this] { attempt = Reopen(); });
}

LiveProgram::Attempt LiveProgram::Reopen()
{
    Attempt result;
    stream->Close();
    // Exceptions are turned into the attempt's error text here, on the worker, and the loop's
    // thread reports them.
    try {
        // A server that came back lists its devices afresh; the device is
        // found again by its name.
        if (!DeviceCatalog(stream->Engine()).Has(device))
            stream->Reprobe();
        // Listed anew after the possible probe, as positions from an earlier listing may no longer
        // fit.
        const DeviceCatalog catalog(stream->Engine());
        result.opened = stream->Open(catalog.Find(device));
        // The engine probed again on the way: a device gone from the new
        // listing leaves the library only a complaint about a parameter.
        if (!result.opened)
            result.error = "cannot reopen " + Quoted(device) + " yet: " +
                           (DeviceCatalog(stream->Engine()).Has(device) ? stream->Error()
                                                                        : "the audio system no longer lists it");
    } catch (const DeviceError& error) {
        // This handler has to stand before the general one, which would otherwise take a
        // DeviceError too.
        result.error = std::string("cannot reopen yet: ") + error.what();
    } catch (const std::exception& error) {
        result.error = std::string("cannot reopen ") + Quoted(device) + " yet: " + error.what();
    }
    return result;
}

void LiveProgram::EndReopen()
{
    // Done after a failed attempt as well, so that the setters reach the engine again until the
    // next one.
    stream->TakeBack();
    const auto now = Clock::now();
    if (attempt.opened) {
        // lostSince is set here, since a reopening starts only from a lost stream; it must be read
        // before the reset below.
        journal.Event("on air again on " + Describe() + ", " + Fixed(Seconds(now - *lostSince), 1) +
                      " s after its last block");
        lostSince.reset();
        ++recoveries;
        // Takes the present count as seen, so the next tick reports movement only for blocks that
        // came after this.
        blocksSeen = stream->Count().blocks;
        blocksMoved = now;
        nextClock = now + clockInterval;
        return;
    }
    // Only the first failure of an outage goes to the journal; Watch clears the flag at the next
    // loss.
    if (!attemptReported)
        journal.Error(attempt.error);
    attemptReported = true;
}

int LiveProgram::Stop(int status, const std::string& said)
{
    notifier.Stopping();
    // One deadline for both waits: if the reopening takes 3 of the 5 s, the closing has 2 left.
    const auto deadline = Clock::now() + stopBound;
    const auto left = [&] {
        return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    };
    // The reopening under way ends first; then the stream is closed and the
    // library let go of, on the worker, which a stalled server may hold up.
    bool closed = worker.Wait(left());
    if (closed) {
        stream->HandOver();
        worker.Start([this] {
            stream->Close();
            // Destroyed on the worker because letting go of the library may block too. Nothing may
            // ask for status or run a command after this, as both go through the stream.
            stream.reset();
        });
        closed = worker.Wait(left());
    }
    if (!closed) {
        messages.Tell(journal);
        journal.Error("the audio library has not let go of the stream " + std::to_string(stopBound.count()) +
                      " s after the stop; exiting without it");
        // _Exit runs no destructors, so the control channel is taken down and the journal finished
        // by hand before it. The exit status is 1 here even if the stop was asked for by a signal.
        control.reset();
        journal.Finish();
        std::_Exit(1);
    }
    messages.Tell(journal);
    if (!said.empty())
        journal.Event(said);
    return status;
}

ControlCommands::Fields LiveProgram::StatusReply()
{
    const LiveStream::Levels levels = stream->Read();
    const LiveStream::Counts counts = stream->Count();
    // While the stream is lost the meters hold the last block's peaks:
    // they are not shown as if they were the programme's.
    const auto level = [&](double value) { return lostSince ? std::string("lost") : Fixed(value, 4); };
    ControlCommands::Fields fields = {
        {"state", worker.Busy() ? "reopening" : lostSince ? "lost" : "on-air"},
        {"device", device},
        {"stereo", std::string(SettingWords::SwitchWord(stream->Stereo()))},
        {"preemphasis", std::string(SettingWords::PreEmphasisWord(stream->PreEmphasis()))},
        {"left", level(levels.left)},
        {"right", level(levels.right)},
        {"mpx", level(levels.output)},
        {"gain", Fixed(stream->Gain(), 2)},
        {"test", std::string(SignalOptions::TestSignalWord(stream->Test()))},
        {"blocks", std::to_string(counts.blocks)},
        {"overruns", std::to_string(counts.inputOverflows)},
        {"underruns", std::to_string(counts.outputUnderflows)},
        {"recoveries", std::to_string(recoveries)},
    };
    // While a limit is set: the limit, the gain's reduction (dB) and the
    // last 60 s power (dBr, "none" before a block was measured).
    const LiveStream::PowerLimiting power = stream->ReadPowerLimiting();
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
    // Returns before the meters are read, as they have nothing current to show during an outage.
    if (lostSince)
        return "OFF AIR  " + Quoted(device) + " lost " + Fixed(Seconds(Clock::now() - *lostSince), 0) +
               " s ago, reopening every " + std::to_string(retry.count()) + " s";
    const LiveStream::Levels levels = stream->Read();
    const LiveStream::Counts counts = stream->Count();
    // A test signal replaces the programme: the line says so before anything else.
    std::string line = stream->Test() != TestSignal::Kind::off ? TestOnAir().insert(0, "*** ").append(" ***  ")
                                                              : std::string("ON AIR  ");
    // "mono" is padded to the length of "stereo", which keeps the bars in the same column.
    line.append(stream->Stereo() ? "stereo" : "mono  ");
    if (stream->Gain() != 0.0)
        line.append("  gain ").append(SignalOptions::GainShown(stream->Gain()));
    line += "  L " + Bar(levels.left) + " " + Fixed(levels.left, 2) + "  R " + Bar(levels.right) + " " +
            Fixed(levels.right, 2) + "  MPX " + Bar(levels.output) + " " + Fixed(levels.output, 2) + "  blocks " +
            std::to_string(counts.blocks) + PowerLimitingShown(stream->ReadPowerLimiting());
    if (counts.inputOverflows != 0 || counts.outputUnderflows != 0)
        line += "  overruns " + std::to_string(counts.inputOverflows) + " underruns " +
                std::to_string(counts.outputUnderflows);
    return line;
}

std::string LiveProgram::ServiceState() const
{
    // Has to be the first test: stuckReported stays set after a slow reopening that succeeded in
    // the end.
    if (!lostSince)
        return "on air on " + Describe();
    if (stuckReported)
        return "off air: the audio library has not returned from reopening " + Quoted(device);
    return "off air: the stream on " + Quoted(device) + " was lost; reopening it every " +
           std::to_string(retry.count()) + " s";
}

void LiveProgram::StallForTest(Clock::time_point now)
{
    if (!stallAt || now < *stallAt)
        return;
    // Cleared before the sleep, so the stall happens once per run.
    stallAt.reset();
    // Sleeps on the loop's own thread, so signals, control lines and notifications all wait until
    // it is over.
    std::this_thread::sleep_for(stallFor);
}

void LiveProgram::ReportTrouble(Clock::time_point now)
{
    // At most one line per interval, with what came since the last one.
    const LiveStream::Counts counts = stream->Count();
    // The interval starts with a report, so trouble after a long quiet is told at the next tick,
    // and trouble within 10 s of a report is held back and added up.
    if (now < nextTroubleReport || (counts.inputOverflows == reported.inputOverflows &&
                                    counts.outputUnderflows == reported.outputUnderflows))
        return;
    // With 3 overruns already told of and 5 counted, this reads 2 since the last report and 5 in
    // all.
    journal.Error("stream trouble: " + std::to_string(counts.inputOverflows - reported.inputOverflows) +
                  " input overruns and " + std::to_string(counts.outputUnderflows - reported.outputUnderflows) +
                  " output underruns since the last report (" + std::to_string(counts.inputOverflows) + " and " +
                  std::to_string(counts.outputUnderflows) + " in all)");
    reported = counts;
    nextTroubleReport = now + troubleInterval;
}
