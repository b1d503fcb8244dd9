// SPDX-License-Identifier: GPL-3.0-or-later
#include "options/SignalOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "cli/UsageError.h"
#include "encoder/InputGain.h"
#include "encoder/MpxPowerLimiter.h"
#include "rds/Quoted.h"

namespace {

// Changes A to Z alone, so the result does not depend on the locale and the bytes of a UTF-8
// character pass through unchanged.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-blind equality of ASCII words.
bool Same(std::string_view a, std::string_view b)
{
    // Lengths must match as well, so "5" or "500" does not pass for "50".
    return std::ranges::equal(a, b, [](char x, char y) { return Lower(x) == Lower(y); });
}

// text as a whole as a decimal number, a leading + allowed; none for
// anything else, NaN and infinities included.
std::optional<double> Decimal(std::string_view text)
{
    // std::from_chars reads a leading minus but not a plus, so the plus goes first: "+6" is read
    // as "6".
    if (text.starts_with('+'))
        text.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // Parsing has to end exactly at the end of the text. With the fixed format "1e3" stops at the
    // e and "6 dB" at the space, so both are refused instead of being read as 1 and 6.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Read in both directions: TestSignalKind looks up the word, TestSignalWord the kind. A kind
// without an entry here could not be chosen and would be shown as "off".
constexpr std::pair<std::string_view, TestSignal::Kind> testSignalWords[] = {
    {"off", TestSignal::Kind::off},     {"pilot", TestSignal::Kind::pilot}, {"mono", TestSignal::Kind::mono},
    {"left", TestSignal::Kind::left},   {"right", TestSignal::Kind::right},
    {"difference", TestSignal::Kind::difference}};

}

// A row per option. An RDS row names the RdsSettings setting it sets; its
// value is checked by RdsSettings, then by RdsSetting for what the options
// refuse beyond that.
const SignalOptions::Row SignalOptions::table[] = {
    {"--mono", "", "the mono composite, without pilot and subcarrier", "", false, &SignalOptions::Mono},
    {"--preemphasis", "50|75|none", "the pre-emphasis time constant in µs, or none (default 50)", "", false,
     &SignalOptions::PreEmphasis},
    {"--steep-lowpass", "", "the RDS-safe audio low-pass on (the default with --rds)", "", false,
     &SignalOptions::SteepLowPass},
    {"--no-steep-lowpass", "", "the RDS-safe audio low-pass off (the default without --rds)", "", false,
     &SignalOptions::NoSteepLowPass},
    {"--gain", "DB", "the drive before the low-pass, -20 to 20 dB (default 0, the feed as it comes)", "", false,
     &SignalOptions::Gain},
    {"--dc-block", "", "a 5 Hz high-pass on each input channel: no DC on the carrier", "", false,
     &SignalOptions::DcBlock},
    {"--test-signal", "pilot|mono|left|right|difference", "a calibration signal in place of the programme", "",
     false, &SignalOptions::TestSignalRow},
    {"--test-frequency", "HZ", "the test signal's frequency, 20 to 15000 Hz (default 1000)", "", false,
     &SignalOptions::TestFrequency},
    {"--test-level", "PERCENT", "the test tone's peak in the composite, 1 to 100 % (default 90)", "", false,
     &SignalOptions::TestLevel},
    {"--mpx-power-limit", "DBR",
     "hold the composite's power over any 60 s at DBR dBr, -6 to +6 in steps of 0.1 (off unless given)", "", false,
     &SignalOptions::PowerLimit},
    {"--rds", "", "RDS on the 57 kHz subcarrier; needs --pi", "", false, &SignalOptions::Rds},
    {"--pi", "HEX", "programme identification, 4 hex digits, the first (the country) not 0", "PI", false,
     &SignalOptions::RdsSetting},
    {"--ps", "TEXT", "programme service name, 8 characters at most", "PS", false, &SignalOptions::RdsSetting},
    {"--rt", "TEXT", "RadioText, 64 characters at most", "RT", false, &SignalOptions::RdsSetting},
    {"--pty", "N", "programme type, 0 to 31", "PTY", false, &SignalOptions::RdsSetting},
    {"--tp", "", "traffic programme", "TP", false, &SignalOptions::RdsSetting},
    {"--ta", "", "traffic announcement now; needs --tp", "TA", false, &SignalOptions::RdsSetting},
    {"--ms", "music|speech", "music or speech (default music)", "MS", false, &SignalOptions::RdsSetting},
    {"--af", "LIST", "alternative frequencies in MHz, comma-separated, 25 at most", "AF", false,
     &SignalOptions::RdsSetting},
    {"--rds-level", "PERCENT", "peak of the RDS term, of full modulation, 1 to 10 (default 2.667)", "LEVEL", false,
     &SignalOptions::RdsSetting},
    {"--rt-plus", "", "RadioText Plus; needs --rt-title or --rt-artist", "RTPLUS", false, &SignalOptions::RdsSetting},
    {"--rt-title", "TEXT", "the item's title, as it stands in the RadioText; needs --rt-plus", "RTTITLE", false,
     &SignalOptions::RdsSetting},
    {"--rt-artist", "TEXT", "the item's artist, as it stands in the RadioText; needs --rt-plus", "RTARTIST", false,
     &SignalOptions::RdsSetting},
    {"--ecc", "HEX", "extended country code, 2 hex digits, not 00", "ECC", false, &SignalOptions::RdsSetting},
    {"--ptyn", "TEXT", "programme type name, 8 characters at most", "PTYN", false, &SignalOptions::RdsSetting},
    {"--ct", "", "clock time and date once a minute", "CT", false, &SignalOptions::RdsSetting},
    {"--start-time", "ISO8601", "the programme's date and time at its first sample, for --ct", "", true,
     &SignalOptions::StartTime},
    {"--rt-template", "TEXT", "the RadioText of a NOWPLAYING command, {artist} and {title} for its parts "
     "(default '{artist} - {title}')", "", false, &SignalOptions::RtTemplateRow, true},
};

// A row with neither flag is offered to both programs. --start-time is renderOnly and
// --rt-template liveOnly, so each of them reaches one program.
bool SignalOptions::OfferedTo(const Row& row, Program program)
{
    return !(row.renderOnly && program != Program::render) && !(row.liveOnly && program != Program::live);
}

// The whole table, whichever program reads: a caller that wants one program's rows filters them
// with OfferedTo.
std::span<const SignalOptions::Row> SignalOptions::Rows()
{
    return table;
}

const SignalOptions::Row* SignalOptions::Find(std::string_view name)
{
    // Names are compared exactly, case included, unlike the words that many options take as
    // values.
    const auto found = std::ranges::find(table, name, &Row::name);
    return found == std::end(table) ? nullptr : &*found;
}

// Turns a setting back into what the user typed, "RTTITLE" into "--rt-title"; a setting without a
// row comes back as it is. It must not be empty, or the first row that sets none, --mono, would
// match.
std::string SignalOptions::OptionOf(std::string_view setting)
{
    const auto found = std::ranges::find(table, setting, &Row::setting);
    return std::string(found == std::end(table) ? setting : found->name);
}

void SignalOptions::AddTo(std::vector<cli::Option>& options)
{
    // The row is bound by reference to its element in the static table, so the lambdas below may
    // keep that reference after the loop. They also keep this, hence the ban on copying and the
    // need to outlive the parse.
    for (const Row& row : table) {
        if (!OfferedTo(row, program))
            continue;
        // An empty value name marks a switch: its callback takes no argument, and the handler gets
        // "ON" in its place, just as Take's callers pass it.
        if (row.value.empty())
            options.emplace_back(row.name, [this, &row] { (this->*row.take)(row, "ON"); });
        else
            options.emplace_back(row.name, [this, &row](auto, auto value) { (this->*row.take)(row, value); });
    }
}

void SignalOptions::Take(std::string_view name, std::string_view value)
{
    const Row* row = Find(name);
    // A row of the other program is refused in the same words as a name that does not exist, as
    // the command line never had it either.
    if (!row || !OfferedTo(*row, program))
        throw cli::UsageError("unknown option " + std::string(name));
    (this->*row->take)(*row, value);
}

void SignalOptions::Mono(const Row&, std::string_view)
{
    // Stereo is the default and no row turns it back on, so the order of the options does not
    // matter here. The value is not looked at.
    settings.stereo = false;
}

void SignalOptions::PreEmphasis(const Row& row, std::string_view value)
{
    // Compared as words and not as numbers: "NONE" is accepted, "50.0" is not.
    constexpr std::pair<std::string_view, TimeConstant> words[] = {{"50", TC_50us}, {"75", TC_75us}, {"none", TC_none}};
    for (const auto& [word, tc] : words) {
        if (Same(value, word)) {
            settings.preEmphasis = tc;
            return;
        }
    }
    throw cli::InvalidValue(row.name, value, "50, 75, none");
}

void SignalOptions::SteepLowPass(const Row&, std::string_view)
{
    // Kept apart from settings as an optional, since the default depends on --rds, which may still
    // follow. Of this switch and its opposite the last one given holds; Finish fills in the
    // default when neither was.
    steepLowPass = true;
}

void SignalOptions::NoSteepLowPass(const Row&, std::string_view)
{
    steepLowPass = false;
}

std::optional<double> SignalOptions::GainDb(std::string_view text)
{
    const std::optional<double> db = Decimal(text);
    // The range test is negated as a whole because each comparison with NaN is false: written as
    // two tests for being outside, it would let NaN through.
    if (!db || !(*db >= InputGain::lowestDb && *db <= InputGain::highestDb))
        return std::nullopt;
    return db;
}

// "off" gives a kind as well, and only an unknown word gives none. A caller that does not want off
// has to refuse it itself, as TestSignalRow does.
std::optional<TestSignal::Kind> SignalOptions::TestSignalKind(std::string_view text)
{
    for (const auto& [word, kind] : testSignalWords)
        if (Same(text, word))
            return kind;
    return std::nullopt;
}

std::string_view SignalOptions::TestSignalWord(TestSignal::Kind kind)
{
    for (const auto& [word, named] : testSignalWords)
        if (named == kind)
            return word;
    // Reached only for a kind that the table does not list.
    return "off";
}

std::string SignalOptions::GainShown(double db)
{
    char text[32];
    // The plus is asked for only above zero, so 6 gives "+6.0 dB" and 0 gives "0.0 dB"; a negative
    // gain brings its own sign.
    std::snprintf(text, sizeof text, db > 0.0 ? "%+.1f dB" : "%.1f dB", db);
    return text;
}

void SignalOptions::Gain(const Row& row, std::string_view value)
{
    const std::optional<double> db = GainDb(value);
    // The throw comes before the assignment, so a refused value leaves the gain as it was.
    if (!db)
        throw cli::InvalidValue(row.name, value, gainValues);
    settings.gainDb = *db;
}

void SignalOptions::DcBlock(const Row&, std::string_view)
{
    settings.dcBlock = true;
}

void SignalOptions::TestSignalRow(const Row& row, std::string_view value)
{
    const std::optional<TestSignal::Kind> kind = TestSignalKind(value);
    // As an option, "off" is refused although TestSignalKind knows it: no signal is what leaving
    // the option out means, and testSignalValues does not list the word.
    if (!kind || *kind == TestSignal::Kind::off)
        throw cli::InvalidValue(row.name, value, testSignalValues);
    settings.testSignal = *kind;
}

void SignalOptions::TestFrequency(const Row& row, std::string_view value)
{
    const std::optional<double> hz = Decimal(value);
    // Negated like the test in GainDb, so NaN is refused too.
    if (!hz || !(*hz >= TestSignal::lowestFrequency && *hz <= TestSignal::highestFrequency))
        throw cli::InvalidValue(row.name, value, "20 to 15000 Hz");
    settings.testFrequency = *hz;
}

void SignalOptions::TestLevel(const Row& row, std::string_view value)
{
    const std::optional<double> percent = Decimal(value);
    if (!percent || !(*percent >= 1.0 && *percent <= 100.0))
        throw cli::InvalidValue(row.name, value, "1 to 100 percent of full modulation");
    // Given in percent, kept as a fraction of full modulation: 90 becomes 0.9.
    settings.testLevel = *percent / 100.0;
}

std::optional<double> SignalOptions::MpxPowerLimit(std::string_view text)
{
    const std::optional<double> dbr = Decimal(text);
    if (!dbr)
        return std::nullopt;
    // The step is checked in tenths, where valid values are whole numbers. "2.3" gives about 23,
    // rounds to 23 and passes; "2.35" gives 23.5, rounds to 24, is half a step off and is refused.
    const double tenths = std::round(*dbr * 10.0);
    // The small tolerance absorbs the binary error of values such as 2.3. For NaN or an infinity
    // the difference is NaN, the negated comparison holds and the text is refused. The limits are
    // compared after rounding, so 6 itself cannot fall outside by such an error.
    if (!(std::fabs(*dbr * 10.0 - tenths) < 1e-6) || tenths < MpxPowerLimiter::lowestLimitDbr * 10.0 ||
        tenths > MpxPowerLimiter::highestLimitDbr * 10.0)
        return std::nullopt;
    // Dividing the rounded tenths gives one number for each step, whatever the spelling. Adding
    // 0.0 turns the negative zero that "-0" yields into plain zero.
    return tenths / 10.0 + 0.0;
}

void SignalOptions::PowerLimit(const Row& row, std::string_view value)
{
    // Assigned before it is tested, so a refused value leaves no limit set, not even an earlier
    // one.
    settings.mpxPowerLimit = MpxPowerLimit(value);
    if (!settings.mpxPowerLimit)
        throw cli::InvalidValue(row.name, value, mpxPowerLimits);
}

void SignalOptions::Rds(const Row&, std::string_view)
{
    // Does not call Noted: this is the very option whose absence Finish reports for the others.
    settings.rds = true;
}

void SignalOptions::Noted(const Row& row)
{
    // Only the first name is kept, so the message in Finish points to the earliest RDS option on
    // the command line.
    if (firstRdsOption.empty())
        firstRdsOption = row.name;
}

void SignalOptions::StartTime(const Row& row, std::string_view value)
{
    // Noted before the value is checked; the same holds in RdsSetting.
    Noted(row);
    const programme_clock::Parsed parsed = programme_clock::ParseIso8601(value);
    // An empty error text means success, and only then is the anchor used.
    if (!parsed.error.empty())
        throw cli::UsageError(std::string(row.name) + ": " + parsed.error);
    settings.rdsStart = parsed.anchor;
}

void SignalOptions::RtTemplateRow(const Row& row, std::string_view value)
{
    // Check returns a reason when it refuses the template and nothing when it accepts. The row is
    // not noted, so a template without --rds passes Finish.
    if (const std::optional<std::string> reason = RtTemplate::Check(value))
        throw cli::UsageError(std::string(row.name) + ": " + *reason);
    settings.rtTemplate = std::string(value);
}

void SignalOptions::RdsSetting(const Row& row, std::string_view value)
{
    Noted(row);
    const std::string option(row.name);
    // The settings take 1|0 and M|S too; the option names the words.
    if (row.setting == "MS" && !Same(value, "music") && !Same(value, "speech"))
        throw cli::InvalidValue(option, value, "music, speech");
    // The row's setting name picks what is set, so one handler serves all the RDS rows that name
    // one. The reason comes without the option's name, which is put in front here.
    if (const auto error = settings.rdsSettings.Set(row.setting, value))
        throw cli::UsageError(option + ": " + error->reason);

    // Reached only once the value has been accepted. These flags record what was given for the
    // rules between options in Finish, which cannot run here because the options come in any
    // order. An empty title or artist counts as not given, and the last one given decides.
    if (row.setting == "PI")
        piGiven = true;
    else if (row.setting == "RTPLUS")
        rtPlus = true;
    else if (row.setting == "CT")
        clockTime = true;
    else if (row.setting == "TP")
        tp = true;
    else if (row.setting == "TA")
        ta = true;
    else if (row.setting == "RTTITLE")
        title = !value.empty();
    else if (row.setting == "RTARTIST")
        artist = !value.empty();
}

SignalSettings SignalOptions::Finish() const
{
    // Works on a copy, so the object stays as the options left it. The first rule broken throws,
    // so the order of the checks below decides which message the user sees.
    SignalSettings checked = settings;
    // An explicit switch wins either way; without one the filter follows --rds.
    checked.steepLowPass = steepLowPass.value_or(settings.rds);
    // The mono composite has neither pilot nor difference channel.
    if (!settings.stereo &&
        (settings.testSignal == TestSignal::Kind::pilot || settings.testSignal == TestSignal::Kind::difference))
        throw cli::UsageError("--test-signal " + std::string(TestSignalWord(settings.testSignal)) +
                              " needs stereo: the mono composite has no " +
                              (settings.testSignal == TestSignal::Kind::pilot ? "pilot" : "difference channel"));
    // Without --rds a noted option is an error, for instance "--ps needs --rds". Otherwise the
    // settings are complete here, with rdsContent left at its default and the RDS rules skipped.
    if (!settings.rds) {
        if (!firstRdsOption.empty())
            throw cli::UsageError(firstRdsOption + " needs --rds");
        return checked;
    }
    if (!piGiven)
        throw cli::UsageError("--rds needs --pi, the station's programme identification (4 hex digits)");
    // Asked of a render only: the live encoder takes its clock from the machine and is not offered
    // --start-time.
    if (program == Program::render && clockTime && !settings.rdsStart)
        throw cli::UsageError("--ct needs --start-time, the programme's date and time at its first sample "
                              "(a render's clock is the programme's, not this machine's)");
    // The reverse rule: a start time serves nothing but the clock time.
    if (settings.rdsStart && !clockTime)
        throw cli::UsageError("--start-time needs --ct");
    // TA = 1 with TP = 0 says that another programme, named in EON groups,
    // carries traffic news: this encoder sends no EON.
    if (ta && !tp)
        throw cli::UsageError("--ta needs --tp: a traffic announcement is flagged on a traffic programme only");
    // When both texts were given, the message names --rt-title.
    if (!rtPlus && (title || artist))
        throw cli::UsageError(std::string(title ? "--rt-title" : "--rt-artist") + " needs --rt-plus");
    // With the check before it, this makes the switch and at least one text come together or not
    // at all.
    if (rtPlus && !title && !artist)
        throw cli::UsageError("--rt-plus needs --rt-title or --rt-artist");
    // Build fills the copy's rdsContent and checks the settings together. Its error names a
    // setting, which OptionOf turns into the option the user knows.
    if (const auto error = settings.rdsSettings.Build(checked.rdsContent))
        throw cli::UsageError(OptionOf(error->setting) + ": " + error->reason);
    return checked;
}
