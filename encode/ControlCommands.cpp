// SPDX-License-Identifier: GPL-3.0-or-later
#include "encode/ControlCommands.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "encode/ControlLine.h"
#include "encode/SettingWords.h"
#include "rds/Charset.h"
#include "options/SignalOptions.h"

namespace {

// Turns one line of text into a change of the stream, or into a reason for refusing it. Execute
// takes the "NAME value" form and Settings the "NAME=value ..." form; both look the name up in one
// table and run its method, which checks the value and only notes in a Change what is to be done
// and said. Commit then checks the settings against each other, publishes the RDS content, runs
// the noted steps and reports the change. Since the stream is set from Commit alone, a line
// refused earlier leaves it as it was. Queries skip Commit and read the stream's state.
constexpr std::string_view blanks = " \t";

std::string_view Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    // The second search can't fail, as a character other than a blank was just found. For " ON\t",
    // first is 1 and the last is 2, so two characters are kept.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The bounds default to those of a UTF-8 continuation byte; the second byte after some leads is
// held to a narrower range.
bool Continuation(unsigned char byte, unsigned char lowest = 0x80, unsigned char highest = 0xbf)
{
    return byte >= lowest && byte <= highest;
}

// The length of the character at the start of `text` when it may be shown
// as it is: a printable ASCII character other than the backslash, or a
// well-formed UTF-8 sequence (no overlong form, no surrogate, nothing above
// U+10FFFF) that is not a C1 control; otherwise 0.
std::size_t PrintableCharacterLength(std::string_view text)
{
    // Past the end this gives 0, which is no continuation byte, so a sequence cut short is refused
    // without a length check of its own.
    const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0; };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return lead >= ' ' && lead != 0x7f && lead != '\\' ? 1 : 0;
    // c2 80 to c2 9f encode U+0080 to U+009F, the C1 controls, so the second byte must be at least
    // a0. Leads 80 to c1 match no branch and end at the last return.
    if (lead == 0xc2)
        return Continuation(at(1), 0xa0) ? 2 : 0;
    if (lead > 0xc2 && lead <= 0xdf)
        return Continuation(at(1)) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        // After e0, a second byte below a0 would encode something under U+0800, which fits in two
        // bytes; after ed, one above 9f would be a surrogate, from U+D800 on.
        const unsigned char low = lead == 0xe0 ? 0xa0 : 0x80;
        const unsigned char high = lead == 0xed ? 0x9f : 0xbf;
        return Continuation(at(1), low, high) && Continuation(at(2)) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        // After f0, a second byte below 90 would encode something under U+10000; after f4, one
        // above 8f would pass U+10FFFF.
        const unsigned char low = lead == 0xf0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xf4 ? 0x8f : 0xbf;
        return Continuation(at(1), low, high) && Continuation(at(2)) && Continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

// RDS codes as UTF-8, the blanks that pad a field dropped.
std::string TextOf(const std::uint8_t* codes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // A code without a Unicode character is shown as '?', so each code still gives one
        // character. The UTF-8 is then written by hand: U+20AC, for example, takes the last branch
        // and becomes e2 82 ac.
        const char32_t c = rds_charset::ToUnicode(codes[i]).value_or(U'?');
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xc0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            text += static_cast<char>(0xe0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            text += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    // For a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so
    // everything is erased.
    return text.erase(text.find_last_not_of(' ') + 1);
}

// Upper case, filled with zeros to at least `digits`: 0xE1 gives "E1" with 2 digits and "00E1"
// with 4. The buffer has room for seven digits and the NUL.
std::string Hex(unsigned value, int digits)
{
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// The settings on air, as the control channel names them.
void AddRdsFields(const RdsContent& c, bool textFlag, ControlCommands::Fields& fields)
{
    const auto onOff = [](bool on) { return std::string(SettingWords::SwitchWord(on)); };
    std::string frequencies;
    for (std::size_t i = 0; i < c.frequencyCount; ++i) {
        // A frequency code counts tenths of a MHz above 87.5: code 1 gives 876, shown as "87.6",
        // and 204 gives 1079, shown as "107.9". Whole numbers keep the decimal exact.
        const int tenths = 875 + c.frequencies[i];
        if (i > 0)
            frequencies += ',';
        frequencies.append(std::to_string(tenths / 10)).append(1, '.').append(std::to_string(tenths % 10));
    }
    std::string title, artist;
    // Only content types 1 (title) and 4 (artist) are shown, each cut from the radio text by the
    // tag's start and length. Were two tags of the same type, the later would win.
    for (const RtPlusTag& tag : c.tags) {
        if (tag.length == 0 || (tag.contentType != 1 && tag.contentType != 4))
            continue;
        (tag.contentType == 1 ? title : artist) = TextOf(c.radioText.data() + tag.start, tag.length);
    }
    const ControlCommands::Fields rds = {
        {"pi", Hex(c.pi, 4)},
        {"ps", TextOf(c.ps.data(), c.ps.size())},
        {"rt", TextOf(c.radioText.data(), c.textLength)},
        {"rt-ab", textFlag ? "B" : "A"},
        {"pty", std::to_string(c.pty)},
        {"tp", onOff(c.tp)},
        {"ta", onOff(c.ta)},
        {"ms", c.music ? "music" : "speech"},
        {"di", std::to_string(c.di)},
        {"af", frequencies},
        {"ecc", c.hasEcc ? Hex(c.ecc, 2) : ""},
        {"ptyn", c.hasPtyn ? TextOf(c.ptyn.data(), c.ptyn.size()) : ""},
        {"ct", onOff(c.clockTime)},
        {"rtplus", onOff(c.rtPlus)},
        {"rtplus-title", title},
        {"rtplus-artist", artist},
    };
    fields.insert(fields.end(), rds.begin(), rds.end());
}

}

// The kind decides how a line may use a command. A setting may share a line with others; a query
// changes nothing and is answered on the socket only; a single has a line to itself and notes its
// own entries in Change::given. The RDS rows leave the description of values empty, as Rds answers
// with RdsSettings' reason and not through Refuse. The false at TEST keeps it from being reported
// to `changed`.
const ControlCommands::Command ControlCommands::commands[] = {
    {"STEREO", "ON or OFF", Kind::setting, &ControlCommands::Stereo},
    {"PREEMPHASIS", "50, 75 or NONE", Kind::setting, &ControlCommands::PreEmphasis},
    {"GAIN", SignalOptions::gainValues, Kind::setting, &ControlCommands::Gain},
    {"TEST", "PILOT, MONO, LEFT, RIGHT, DIFFERENCE or OFF", Kind::setting, &ControlCommands::Test, false},
    {"MPXPOWER", "a limit of -6 to +6 dBr in steps of 0.1, or OFF", Kind::setting, &ControlCommands::MpxPower},
    {"STATUS", "no value", Kind::query, &ControlCommands::Status},
    {"GET", "a name that STATUS gives", Kind::query, &ControlCommands::Get},
    {"NOWPLAYING", "ARTIST=... and TITLE=...", Kind::single, &ControlCommands::NowPlaying},
    // The RDS settings that may change on air, in RdsSettings' words.
    {"PI", "", Kind::setting, &ControlCommands::Rds},
    {"PS", "", Kind::setting, &ControlCommands::Rds},
    {"RT", "", Kind::setting, &ControlCommands::Rds},
    {"PTY", "", Kind::setting, &ControlCommands::Rds},
    {"TP", "", Kind::setting, &ControlCommands::Rds},
    {"TA", "", Kind::setting, &ControlCommands::Rds},
    {"MS", "", Kind::setting, &ControlCommands::Rds},
    {"DI", "", Kind::setting, &ControlCommands::Rds},
    {"AF", "", Kind::setting, &ControlCommands::Rds},
    {"ECC", "", Kind::setting, &ControlCommands::Rds},
    {"PTYN", "", Kind::setting, &ControlCommands::Rds},
    {"RTPLUS", "", Kind::setting, &ControlCommands::Rds},
    {"RTTITLE", "", Kind::setting, &ControlCommands::Rds},
    {"RTARTIST", "", Kind::setting, &ControlCommands::Rds},
    {"CT", "", Kind::setting, &ControlCommands::Rds},
};

// `status` is called anew for each STATUS and GET, so the fields it gives are those of that
// moment.
ControlCommands::ControlCommands(LiveStream& stream, std::function<Fields()> status, RtTemplate nowPlaying)
    : stream(stream), status(std::move(status)), nowPlaying(std::move(nowPlaying))
{
}

// The pointer leads into the static table and so stays valid; nullptr means an unknown name.
const ControlCommands::Command* ControlCommands::Find(std::string_view name)
{
    for (const Command& command : commands)
        if (SettingWords::Same(name, command.name))
            return &command;
    return nullptr;
}

// Looks in rdsNames, not in `given`: a name counts only once the method that handled it has noted
// it there, as Rds and NowPlaying do.
bool ControlCommands::Change::Gives(std::string_view name) const
{
    return std::ranges::any_of(rdsNames, [&](const std::string& given) { return SettingWords::Same(given, name); });
}

// Makes text from a client fit for a log or a reply: what can't be shown becomes an escape, such
// as \x07 for the byte 7. A backslash is doubled, so that one typed by the client can't be taken
// for the start of an escape.
std::string ControlCommands::Printable(std::string_view line, std::size_t longest)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string shown;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t length = PrintableCharacterLength(line.substr(at));
        // `longest` counts bytes of the input, not of the result, and a character is never split:
        // with 32, a two-byte character that starts at 31 would reach 33, so the text stops before
        // it and gets the dots.
        if (at + std::max<std::size_t>(length, 1) > longest)
            break;
        if (length > 0) {
            shown.append(line.substr(at, length));
            at += length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(line[at++]);
        shown += '\\';
        if (byte == '\\') {
            shown += '\\';
        } else {
            shown += 'x';
            shown += hex[byte >> 4];
            shown += hex[byte & 0xf];
        }
    }
    if (at < line.size())
        shown += "...";
    return shown;
}

// Returns nothing for a blank line, which is no command; otherwise a reply, whether the line was
// carried out or refused.
std::optional<ControlCommands::Reply> ControlCommands::Execute(std::string_view line, Source source)
{
    line = Trimmed(line);
    if (line.empty())
        return std::nullopt;
    // Whichever comes first, a blank or '=', decides the form. "STEREO=OFF TP=ON" goes to
    // Settings, while "NOWPLAYING ARTIST=x" stops at the blank and stays one command. In "GAIN =
    // 3" the blank is first too, so the value is "= 3".
    const std::size_t separator = line.find_first_of(" \t=");
    if (separator != std::string_view::npos && line[separator] == '=')
        return Settings(line);
    const std::string_view name = line.substr(0, separator);
    // Blanks around the value are no part of it, whatever the command.
    const std::string_view value =
        separator == std::string_view::npos ? std::string_view{} : Trimmed(line.substr(separator + 1));
    const Command* command = Find(name);
    if (!command)
        return Reply{false, false, "unknown command '" + Printable(name, 32) + "'"};
    // Checked before the method runs, so that no list of fields is built for a source that gets no
    // answer.
    if (command->kind == Kind::query && source != Source::socket)
        return Reply{false, false, std::string(command->name) + " answers only on the control socket"};
    Change change;
    Outcome outcome = (this->*command->run)(*command, value, change);
    if (!outcome.done || command->kind == Kind::query)
        return Reply{outcome.done, false, std::move(outcome.text)};
    // A single command is left out because its own method has noted the settings it stands for;
    // its name is not what `changed` is to hear.
    if (command->kind == Kind::setting)
        change.given.emplace_back(command->name, value);
    return Commit(change);
}

// Carries out all the settings of a line or none: the methods only add to one Change, and any
// refusal returns before Commit. "STEREO=OFF FOO=1" is refused for FOO, and the stream stays in
// stereo if it was.
std::optional<ControlCommands::Reply> ControlCommands::Settings(std::string_view line)
{
    std::vector<ControlLine::Setting> settings;
    if (const std::optional<std::string> reason = ControlLine::Settings(line, settings))
        return Reply{false, false, Printable(*reason)};
    Change change;
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const ControlLine::Setting& setting = settings[i];
        const Command* command = Find(setting.name);
        if (!command)
            return Reply{false, false, "unknown command '" + Printable(setting.name, 32) + "'"};
        if (command->kind != Kind::setting)
            return Reply{false, false, std::string(command->name) + " goes on a line of its own, as " +
                                           std::string(command->name) + " " + std::string(command->takes)};
        // Each name is compared with those before it on the line. A repeated one is refused, so
        // that it never depends on the order which value holds.
        for (std::size_t j = 0; j < i; ++j)
            if (SettingWords::Same(settings[j].name, setting.name))
                return Reply{false, false, std::string(command->name) + " given twice"};
        Outcome outcome = (this->*command->run)(*command, setting.value, change);
        if (!outcome.done)
            return Reply{false, false, std::move(outcome.text)};
        change.given.emplace_back(command->name, setting.value);
    }
    return Commit(change);
}

// Judges the state the line would leave, taking what it does not set from the stream. With the
// pilot test on air, "STEREO OFF" is refused but "STEREO=OFF TEST=OFF" passes, in either order.
ControlCommands::Reply ControlCommands::Commit(Change& change)
{
    // The mono composite has neither pilot nor difference channel.
    const TestSignal::Kind test = change.test.value_or(stream.Test());
    if (!change.stereo.value_or(stream.Stereo()) &&
        (test == TestSignal::Kind::pilot || test == TestSignal::Kind::difference))
        return Reply{false, false, "TEST " + std::string(SignalOptions::TestSignalWord(test)) + " needs STEREO ON"};
    // RDS goes before the other steps because it can still be refused; the steps report no
    // failure, so once they start the line is carried out whole.
    if (change.rds) {
        if (std::optional<std::string> reason = CommitRds(change))
            return Reply{false, false, std::move(*reason)};
    }
    for (const std::function<void()>& step : change.steps)
        step();
    if (changed) {
        // In an order in which the lines, carried out one by one, make the
        // same set: a text before its tags, TP on before TA, TA before TP off.
        const auto rank = [](const std::pair<std::string, std::string>& given) {
            const std::string_view name = given.first;
            // A value that is no switch word counts as on, which matters only for the two names
            // tested next. "TA=ON RT=x TP=ON" gets the ranks 2, 1, 0 and is reported as TP, RT,
            // TA.
            const bool on = SettingWords::Switch(given.second).value_or(true);
            if (name == "RTPLUS" || name == "TP")
                return on ? 0 : 3;
            return name == "RTTITLE" || name == "RTARTIST" || name == "TA" ? 2 : 1;
        };
        // Stable, so that settings of the same rank keep the order in which they were noted.
        std::ranges::stable_sort(change.given, {}, rank);
        // Find is used without a test for nullptr: every name put in `given` must be one of the
        // table.
        for (const auto& [name, value] : change.given)
            if (Find(name)->kept)
                changed(name, value);
    }
    // What was done is joined by commas, with the warnings after it: "STEREO=OFF MPXPOWER=OFF"
    // gives "mono, MPX power limit off".
    std::string text;
    for (const std::string& said : change.said)
        text += (text.empty() ? "" : ", ") + said;
    for (const std::string& warning : change.warnings)
        text += "; warning: " + warning;
    return Reply{true, true, std::move(text)};
}

// The checks of the set the line makes, then the content built and sent.
std::optional<std::string> ControlCommands::CommitRds(Change& change)
{
    // Returns the reason for a refusal, or nothing once the content is published. The settings in
    // change.rds already hold all that the line asked for, so the checks here see the line as a
    // whole.
    RdsSettings& rds = *change.rds;
    const bool tagsGiven = change.Gives("RTTITLE") || change.Gives("RTARTIST");
    // RT+ off leaves no tags to check: they go with it, unless the line
    // gives new ones, which need it on.
    if (change.Gives("RTPLUS") && !rds.Given().rtPlus && !tagsGiven &&
        (!rds.Title().empty() || !rds.Artist().empty())) {
        // The tags are noted as set to empty, so that `changed` hears of their going; Commit's
        // ranks put these entries ahead of RTPLUS OFF.
        rds.ClearTags();
        change.said.push_back("RT+ tags dropped");
        change.given.insert(change.given.end(), {{"RTTITLE", ""}, {"RTARTIST", ""}});
    }
    // Tags belong to the text they were sent with.
    if (change.Gives("RT") && rds.Given().rtPlus)
        for (RdsSettings::DroppedTag& dropped : rds.DropTagsOutsideText(change.Gives("RTTITLE"), change.Gives("RTARTIST"))) {
            // A tag dropped here was not named on the line, so it is both warned about and noted
            // as empty, keeping what `changed` hears in step with the settings.
            change.warnings.push_back(std::move(dropped.warning));
            change.given.emplace_back(dropped.setting, "");
        }
    // TA = 1 with TP = 0 says that another programme, named in EON groups,
    // carries traffic news: this encoder sends no EON.
    if (rds.Given().ta && !rds.Given().tp)
        return "TA ON needs TP ON: a traffic announcement is flagged on a traffic programme only";
    // Build is the last check and fills `content` for the stream. It runs once for the line, so a
    // new PS and RT sent together are published together.
    RdsContent content;
    if (const std::optional<RdsSettings::Error> error = rds.Build(content))
        return error->setting + ": " + error->reason;
    stream.PublishRds(rds, content);
    return std::nullopt;
}

// For commands whose table row describes their values: STEREO refusing "MAYBE" says "STEREO takes
// ON or OFF, not 'MAYBE'".
ControlCommands::Outcome ControlCommands::Refuse(const Command& command, std::string_view value)
{
    return {false, std::string(command.name) + " takes " + std::string(command.takes) + ", not '" +
                       Printable(value) + "'"};
}

ControlCommands::Outcome ControlCommands::Stereo(const Command& command, std::string_view value, Change& change)
{
    const std::optional<bool> on = SettingWords::Switch(value);
    if (!on)
        return Refuse(command, value);
    // Noted apart from the step, because Commit must know the new mode before any step has run.
    // The step holds its own copy of the value, as it runs after this method has returned.
    change.stereo = *on;
    change.steps.push_back([this, on = *on] { stream.SetStereo(on); });
    change.said.push_back(*on ? "stereo" : "mono");
    return {true, {}};
}

ControlCommands::Outcome ControlCommands::PreEmphasis(const Command& command, std::string_view value, Change& change)
{
    const std::optional<TimeConstant> tc = SettingWords::PreEmphasis(value);
    if (!tc)
        return Refuse(command, value);
    // Nothing but the step is noted, since Commit checks no other setting against the
    // pre-emphasis.
    change.steps.push_back([this, tc = *tc] { stream.SetPreEmphasis(tc); });
    change.said.push_back("pre-emphasis " + SettingWords::PreEmphasisShown(*tc));
    return {true, {}};
}

ControlCommands::Outcome ControlCommands::Gain(const Command& command, std::string_view value, Change& change)
{
    // Execute has trimmed its value already, but one from a NAME=value line comes here as
    // ControlLine gave it, so blanks are taken off again.
    const std::optional<double> db = SignalOptions::GainDb(Trimmed(value));
    if (!db)
        return Refuse(command, value);
    change.steps.push_back([this, db = *db] { stream.SetGain(db); });
    change.said.push_back("gain " + SignalOptions::GainShown(*db));
    return {true, {}};
}

ControlCommands::Outcome ControlCommands::Test(const Command& command, std::string_view value, Change& change)
{
    const std::optional<TestSignal::Kind> kind = SignalOptions::TestSignalKind(Trimmed(value));
    if (!kind)
        return Refuse(command, value);
    // Lets Commit check the test signal against the stereo mode that the same line may be
    // changing.
    change.test = *kind;
    change.steps.push_back([this, kind = *kind] { stream.SetTestSignal(kind); });
    change.said.push_back(*kind == TestSignal::Kind::off
                              ? "test signal off, programme on air"
                              : "test signal " + std::string(SignalOptions::TestSignalWord(*kind)) + " on air");
    return {true, {}};
}

ControlCommands::Outcome ControlCommands::MpxPower(const Command& command, std::string_view value, Change& change)
{
    // OFF is tried before the number and stands for the limiter's own `off` value, which goes the
    // same way as a limit.
    if (SettingWords::Same(value, "OFF")) {
        change.steps.push_back([this] { stream.SetMpxPowerLimit(MpxPowerLimiter::off); });
        change.said.push_back("MPX power limit off");
        return {true, {}};
    }
    const std::optional<double> limit = SignalOptions::MpxPowerLimit(value);
    if (!limit)
        return Refuse(command, value);
    change.steps.push_back([this, limit = *limit] { stream.SetMpxPowerLimit(limit); });
    char text[48];
    // The sign is shown for positive limits too, with one decimal for the steps of 0.1: 3 becomes
    // "+3.0 dBr".
    std::snprintf(text, sizeof text, "MPX power limit %+.1f dBr", *limit);
    change.said.push_back(text);
    return {true, {}};
}

// The list behind both STATUS and GET: the callback's fields, then "rds", and the RDS fields only
// while RDS is on. A field added here can therefore be read by either command.
ControlCommands::Fields ControlCommands::Status() const
{
    Fields fields = status();
    fields.emplace_back("rds", SettingWords::SwitchWord(stream.RdsOn()));
    if (stream.RdsOn())
        AddRdsFields(stream.RdsOnAir(), stream.RdsTextFlag(), fields);
    return fields;
}

ControlCommands::Outcome ControlCommands::Status(const Command& command, std::string_view value, Change&)
{
    // A value is refused rather than ignored, so that "STATUS gain" is not mistaken for a GET.
    if (!value.empty())
        return Refuse(command, value);
    std::string text;
    for (const auto& [key, shown] : Status())
        text += (text.empty() ? "" : " ") + key + "=" + ControlLine::Quote(shown);
    return {true, text};
}

// Gives the bare value, without the name and the quoting that STATUS needs to keep its fields
// apart. The first field of that name is taken; an unknown name is refused.
ControlCommands::Outcome ControlCommands::Get(const Command& command, std::string_view value, Change&)
{
    for (const auto& [key, shown] : Status())
        if (SettingWords::Same(key, value))
            return {true, shown};
    return Refuse(command, value);
}

// Must come before any use of change.rds. The stream's settings are taken only for the first RDS
// command of a line, so that later ones add to its changes instead of starting again.
std::optional<std::string> ControlCommands::RdsOf(Change& change) const
{
    if (!stream.RdsOn())
        return "RDS is off; start tarnex-encode with --rds";
    if (!change.rds)
        change.rds = stream.Rds();
    return std::nullopt;
}

// Fills the template with the artist and title and does the work of RT, RTTITLE and RTARTIST in
// one command. It notes these three names, not its own, so CommitRds and `changed` treat it as
// they would the separate settings.
ControlCommands::Outcome ControlCommands::NowPlaying(const Command& command, std::string_view value, Change& change)
{
    if (std::optional<std::string> reason = RdsOf(change))
        return {false, std::move(*reason)};
    std::vector<ControlLine::Setting> parts;
    if (const std::optional<std::string> reason = ControlLine::Settings(value, parts))
        return {false, std::string(command.name) + ": " + Printable(*reason)};
    std::optional<std::string> artist, title;
    for (const ControlLine::Setting& part : parts) {
        const bool isArtist = SettingWords::Same(part.name, "ARTIST");
        if (!isArtist && !SettingWords::Same(part.name, "TITLE"))
            return Refuse(command, value);
        std::optional<std::string>& slot = isArtist ? artist : title;
        // A part given as empty still fills its slot, so naming it again is refused as well. A
        // part not given at all goes to the template as an empty text.
        if (slot)
            return {false, std::string(command.name) + ": " + (isArtist ? "ARTIST" : "TITLE") + " given twice"};
        slot = part.value;
    }
    RtTemplate::Filled filled;
    if (std::optional<std::string> reason = nowPlaying.Fill(artist.value_or(""), title.value_or(""), filled))
        return {false, std::string(command.name) + ": " + *reason};
    RdsSettings& rds = *change.rds;
    if (const std::optional<RdsSettings::Error> error = rds.Set("RT", filled.radioText))
        return {false, std::string(command.name) + ": RT: " + error->reason};
    change.rdsNames.push_back("RT");
    change.said.push_back("RT '" + Printable(filled.radioText) + "'");
    change.given.emplace_back("RT", filled.radioText);
    // Without RT+ only the text is set, and no tag is placed or noted.
    if (!rds.Given().rtPlus)
        return {true, {}};
    // The tags where the parts landed, none where a part is missing.
    rds.ClearTags();
    for (const RtTemplate::Part& part : filled.tagged) {
        rds.PlaceTag(part.setting, part.text, part.at);
        change.said.push_back(part.setting + " '" + Printable(part.text) + "'");
    }
    // Both names count as given even when a part is missing, so CommitRds knows that the tags
    // belong to this text. The values are read back from the settings after placing, and so an
    // absent tag is noted as empty.
    change.rdsNames.insert(change.rdsNames.end(), {"RTTITLE", "RTARTIST"});
    change.given.emplace_back("RTTITLE", rds.Title());
    change.given.emplace_back("RTARTIST", rds.Artist());
    change.warnings.insert(change.warnings.end(), filled.warnings.begin(), filled.warnings.end());
    return {true, {}};
}

ControlCommands::Outcome ControlCommands::Rds(const Command& command, std::string_view value, Change& change)
{
    if (std::optional<std::string> reason = RdsOf(change))
        return {false, std::move(*reason)};
    // One method serves all the RDS rows: the table's spelling of the name, not the client's,
    // tells RdsSettings what to set. The caller adds the entry in `given`, as for any setting.
    if (const std::optional<RdsSettings::Error> error = change.rds->Set(command.name, value))
        return {false, std::string(command.name) + ": " + error->reason};
    change.rdsNames.emplace_back(command.name);
    change.said.push_back(std::string(command.name) + " '" + Printable(value) + "'");
    return {true, {}};
}
