// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/OptionParser.h"
#include "options/SignalSettings.h"

// The signal and RDS options, one row each, and their reader. Both programs
// add the rows to their command line; a configuration file may give the same
// rows by name (Take). Each value is checked as it comes and the whole set in
// Finish; every refusal is a cli::UsageError whose message names the option,
// in the same words for both programs.
class SignalOptions {
public:
    // The program that reads: a render's clock time is the programme's
    // (--start-time), the live encoder's this machine's.
    enum class Program { render, live };

    struct Row {
        std::string_view name;    // name: as typed, "--gain"
        std::string_view value;   // value: what it takes, as the manuals name it; empty for a switch
        std::string_view help;    // help: one line of what it does
        // setting: the RdsSettings name an RDS option sets; empty otherwise.
        std::string_view setting;
        // renderOnly: offered by tarnex-render alone.
        bool renderOnly;
        void (SignalOptions::*take)(const Row& row, std::string_view value);
        // liveOnly: offered by tarnex-encode alone.
        bool liveOnly = false;
    };
    static std::span<const Row> Rows();
    // Whether `program` offers the row.
    static bool OfferedTo(const Row& row, Program program);

    explicit SignalOptions(Program program) : program(program) {}
    SignalOptions(const SignalOptions&) = delete;
    SignalOptions& operator=(const SignalOptions&) = delete;

    // Adds this program's rows to a command line's table; they fill this
    // object, which must outlive the parse.
    void AddTo(std::vector<cli::Option>& options);
    // The row named `name` (with its leading "--") with a value ("ON" for a
    // switch), as a command line would give it.
    void Take(std::string_view name, std::string_view value);
    // After the last option: the settings, checked as a whole.
    SignalSettings Finish() const;

    // The values the control channel takes too, in the same words: a gain
    // in dB (decimals, a sign allowed) within InputGain's range; a test
    // signal's kind, any case, OFF included.
    static constexpr std::string_view gainValues = "a number of dB from -20 to 20";
    static constexpr std::string_view testSignalValues = "pilot, mono, left, right, difference";
    static std::optional<double> GainDb(std::string_view text);
    static std::optional<TestSignal::Kind> TestSignalKind(std::string_view text);
    // The words of a kind, as the options and the control channel name it.
    static std::string_view TestSignalWord(TestSignal::Kind kind);
    // A gain as people read it: "+6.0 dB", "-3.5 dB", "0.0 dB".
    static std::string GainShown(double db);

    // The row of this name, or null.
    static const Row* Find(std::string_view name);
    // The option that sets RdsSettings' `setting`, for a message.
    static std::string OptionOf(std::string_view setting);
    // An MPX power limit as the option and the control channel take it: a
    // number of dBr (a leading + allowed) from −6 to +6 in steps of 0.1.
    static std::optional<double> MpxPowerLimit(std::string_view text);
    static constexpr std::string_view mpxPowerLimits = "-6 to +6 dBr in steps of 0.1";

private:
    void Mono(const Row& row, std::string_view value);
    void PreEmphasis(const Row& row, std::string_view value);
    void SteepLowPass(const Row& row, std::string_view value);
    void NoSteepLowPass(const Row& row, std::string_view value);
    void Gain(const Row& row, std::string_view value);
    void DcBlock(const Row& row, std::string_view value);
    void TestSignalRow(const Row& row, std::string_view value);
    void TestFrequency(const Row& row, std::string_view value);
    void TestLevel(const Row& row, std::string_view value);
    void Rds(const Row& row, std::string_view value);
    void StartTime(const Row& row, std::string_view value);
    void RtTemplateRow(const Row& row, std::string_view value);
    void PowerLimit(const Row& row, std::string_view value);
    // One RDS setting, with the checks the options make beyond RdsSettings'.
    void RdsSetting(const Row& row, std::string_view value);
    void Noted(const Row& row);

    static const Row table[];

    const Program program;
    SignalSettings settings;
    std::optional<bool> steepLowPass;
    // The first RDS option given, for the complaint when --rds is missing.
    std::string firstRdsOption;
    bool piGiven = false;
    bool rtPlus = false;
    bool title = false;
    bool artist = false;
    bool clockTime = false;
    bool tp = false;
    bool ta = false;
};
