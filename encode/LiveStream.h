// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "TimeConstant.h"
#include "encoder/TarnexEncoder.h"
#include "options/SignalSettings.h"
#include "rds/RdsSettings.h"

// The encoder on the sound card, as tarnex-encode runs it: the library's own
// encoder object, opened on one device and switched on with the stereo
// switch and the pre-emphasis kept here, and the signal options of the
// command line, at every opening, so that the first block carries them.
// With RDS, the RDS term is set up afresh at every opening too, its bit
// stream from the first block on, and its clock time (CT) follows this
// machine's clock. Changes while the stream runs reach the audio thread
// through the encoder's hand-overs.
//
// The main thread's, except while it has handed the stream over (HandOver)
// for an opening, a closing or a re-probe on a thread of its own, which may
// wait for the audio server: until TakeBack the settings below go on taking
// changes, and reach the encoder then; the levels read as zero, the
// counters stay readable.
class LiveStream {
public:
    struct Levels {
        double left;
        double right;
        double output;
    };
    // Counted by the engine's callback over the program's whole run.
    struct Counts {
        std::uint64_t blocks;
        std::uint64_t inputOverflows;
        std::uint64_t outputUnderflows;
        bool operator==(const Counts&) const = default;
    };

    // signal: as the command line set it, already checked as a whole.
    // api: the audio system, the only one the engine probes; unspecified
    // for the first that lists any device, JACK first.
    explicit LiveStream(const SignalSettings& signal, RtAudio::Api api = RtAudio::UNSPECIFIED);

    const TZemoSound& Engine() const { return encoder.sound; }

    // The stream's engine and Open, Close and Reprobe belong to the thread
    // it is handed to until TakeBack (the hand-over itself, the start of
    // that thread's work and the main thread's learning of its end, orders
    // the two). Open switches the path on with the settings as they were
    // at HandOver; TakeBack sends the changes made since.
    void HandOver();
    void TakeBack();

    // Opens and starts the stream on the listed device at `position`; false,
    // with the audio library's message in Error(), when it could not.
    bool Open(unsigned int position);
    void Close();
    // A stream that Open started and that has ended by itself since (the
    // audio server went away or stalled): true, with the reason in Error().
    bool Lost();
    const std::string& Error() const { return error; }
    // While no stream is open: the back end the device was found on probed
    // afresh, for a server that came back. Whether the device list changed.
    bool Reprobe() { return encoder.sound.Reprobe(); }

    void SetStereo(bool on);
    // The MPX power limit in dBr, or MpxPowerLimiter::off, from the next
    // block and at every opening.
    void SetMpxPowerLimit(double limitDbr);
    // The limit, the gain's reduction now (dB) and the power of the last
    // 60 s (dBr, −∞ before any was measured).
    struct PowerLimiting {
        double limitDbr;
        double reductionDb;
        double windowDbr;
    };
    PowerLimiting ReadPowerLimiting() const;
    void SetPreEmphasis(TimeConstant tc);
    bool Stereo() const { return stereo; }
    TimeConstant PreEmphasis() const { return preEmphasis; }
    // The drive, ramped to over 10 ms: InputGain::lowestDb … highestDb.
    void SetGain(double db);
    double Gain() const { return signal.gainDb; }
    // A calibration signal in place of the programme, or off, faded in and
    // out over 10 ms.
    void SetTestSignal(TestSignal::Kind kind);
    TestSignal::Kind Test() const { return signal.testSignal; }
    const SignalSettings& Signal() const { return signal; }

    bool RdsOn() const { return rds.has_value(); }
    // With RDS: the settings in force, the content they made (what is on
    // air from the next group on) and the A/B flag of the RadioText on air.
    const RdsSettings& Rds() const { return *rds; }
    const RdsContent& RdsOnAir() const { return rdsContent; }
    bool RdsTextFlag() const { return encoder.multiplex.RdsTextFlag(); }
    // New settings and the content Build made of them, sent from the next
    // group on, whole.
    void PublishRds(const RdsSettings& settings, const RdsContent& content);
    // Ties the RDS clock time to this machine's UTC clock and time zone
    // again, against the bit now on air: at every opening and from time to
    // time, as the sound card's clock and this machine's drift apart.
    void KeepClock();

    // The smoothed peaks of the inputs and the composite, full scale 1.0.
    Levels Read();
    Counts Count() const;

private:
    // What Open switches on with, as HandOver found it.
    struct Opening {
        SignalSettings signal;
        bool stereo;
        TimeConstant preEmphasis;
        double mpxPowerLimit;
        bool withRds;
        RdsContent rds;
    };
    void SendClock();

    TarnexEncoder encoder;
    bool away = false;
    Opening opening{};
    bool rdsChangedAway = false;
    // signal: the command line's, with the gain and the test signal as the
    // control channel last set them, for every opening.
    SignalSettings signal;
    bool stereo;
    TimeConstant preEmphasis;
    double mpxPowerLimit;
    std::optional<RdsSettings> rds;
    RdsContent rdsContent;
    std::string error;
};
