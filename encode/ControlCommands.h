// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "encode/LiveStream.h"
#include "rds/RtTemplate.h"

// The control channel's language, one command per line, names in any case:
//
//   NAME VALUE              one setting, the value the rest of the line
//                           (blanks around it no part of it)
//   NAME=VALUE NAME=VALUE … several settings at once, as ControlLine reads
//                           them (quotes for blanks): all carried out, or
//                           none when any one, or the set they make, is
//                           refused
//   NOWPLAYING ARTIST=… TITLE=…
//                           the RadioText from the now-playing template and
//                           the RT+ tags where the parts land in it
//   STATUS, GET NAME        what is on air, as key=value, or one value of it
//                           (questions: answered only on the socket)
//
// A blank line is no command. An empty value clears a text (RT, PTYN, AF,
// ECC, RTTITLE, RTARTIST). Each command is one row of a table — its name,
// what it takes, its kind and the step that checks it into a Change — so a
// new command is a new row; a step changes nothing itself, the Change is
// carried out whole once every step of the line has taken it.
//
//   STEREO ON|OFF           the stereo switch
//   PREEMPHASIS 50|75|NONE  the pre-emphasis time constant
//   GAIN DB                 the drive, -20 … 20 dB, ramped over 10 ms
//   TEST KIND|OFF           a calibration signal (PILOT, MONO, LEFT, RIGHT,
//                           DIFFERENCE) in place of the programme, or none;
//                           PILOT and DIFFERENCE need stereo
//   MPXPOWER DBR|OFF        the MPX power limit, -6 … +6 dBr in 0.1 steps, or off
//   PS text, RT text, PI hhhh, PTY n, TP|TA ON|OFF, MS 1|0, DI n, AF list,
//   ECC hh, PTYN text, RTPLUS ON|OFF, RTTITLE text, RTARTIST text, CT ON|OFF
//                           one RDS setting, as RdsSettings reads it, while
//                           the stream runs with RDS. A new RT drops the RT+
//                           tags the line does not give that no longer
//                           stand in it, with a warning; RTPLUS OFF drops
//                           the tags.
class ControlCommands {
public:
    enum class Source { fifo, socket };

    // ok: carried out, `text` says what it did or answers; otherwise `text`
    // is the reason the line was refused.
    // changed: a setting changed (a question changes nothing).
    struct Reply {
        bool ok;
        bool changed;
        std::string text;
    };
    // The state of the program as STATUS names it, key and value, in order.
    using Fields = std::vector<std::pair<std::string, std::string>>;

    // status: the program's own fields (stream state, device, levels), to
    // which the settings on air are added. nowPlaying: NOWPLAYING's template.
    ControlCommands(LiveStream& stream, std::function<Fields()> status, RtTemplate nowPlaying = RtTemplate());

    // No reply for a blank line.
    std::optional<Reply> Execute(std::string_view line, Source source);

    // STATUS's fields: the program's, then the settings on air.
    Fields Status() const;
    // Told of every kept command that changed a setting (all but TEST),
    // after it did: its name as the table spells it and the value as it came.
    using ChangeObserver = std::function<void(std::string_view name, std::string_view value)>;
    void OnChange(ChangeObserver observer) { changed = std::move(observer); }

    // A line as it may be shown in a log or a reply: printable ASCII and
    // well-formed UTF-8 as they are; control characters, malformed UTF-8 and
    // the backslash escaped (\x01, \xff, \\); at most `longest` bytes of
    // the line, "..." when it goes on.
    static std::string Printable(std::string_view line, std::size_t longest = 80);

private:
    // What one line changes, built by its steps and carried out by Commit
    // when all of them took it.
    struct Change {
        // The changes other than RDS, in the order given.
        std::vector<std::function<void()>> steps;
        // The RDS settings as the line leaves them, and the names it gave.
        std::optional<RdsSettings> rds;
        std::vector<std::string> rdsNames;
        std::optional<bool> stereo;
        std::optional<TestSignal::Kind> test;
        // Each setting the line changes, name and value, for the observer.
        std::vector<std::pair<std::string, std::string>> given;
        std::vector<std::string> said;
        std::vector<std::string> warnings;
        bool Gives(std::string_view name) const;
    };
    // What a step did: taken, with what it did or answers; or refused, with
    // the reason.
    struct Outcome {
        bool done;
        std::string text;
    };
    // setting: may stand with others in a NAME=VALUE line; single: a line
    // of its own that changes settings; query: answers and changes nothing,
    // so only on the socket.
    enum class Kind { setting, single, query };
    struct Command {
        std::string_view name;
        std::string_view takes;   // for the reason when the value is wrong
        Kind kind;
        Outcome (ControlCommands::*run)(const Command& command, std::string_view value, Change& change);
        // kept: told to OnChange's observer, so that the state file carries
        // it into the next run; a test signal is for the engineer at hand
        // and never comes back on air by itself after a restart.
        bool kept = true;
    };
    static const Command commands[];
    static const Command* Find(std::string_view name);

    std::optional<Reply> Settings(std::string_view line);
    Reply Commit(Change& change);
    std::optional<std::string> CommitRds(Change& change);

    static Outcome Refuse(const Command& command, std::string_view value);
    Outcome Stereo(const Command& command, std::string_view value, Change& change);
    Outcome PreEmphasis(const Command& command, std::string_view value, Change& change);
    Outcome Status(const Command& command, std::string_view value, Change& change);
    Outcome Get(const Command& command, std::string_view value, Change& change);
    Outcome NowPlaying(const Command& command, std::string_view value, Change& change);
    Outcome Gain(const Command& command, std::string_view value, Change& change);
    Outcome Test(const Command& command, std::string_view value, Change& change);
    Outcome MpxPower(const Command& command, std::string_view value, Change& change);
    // One RDS setting by its name, the value as RdsSettings reads it.
    Outcome Rds(const Command& command, std::string_view value, Change& change);
    // Change's RDS settings, from those in force on first use; the reason
    // when RDS is off.
    std::optional<std::string> RdsOf(Change& change) const;

    LiveStream& stream;
    std::function<Fields()> status;
    RtTemplate nowPlaying;
    ChangeObserver changed;
};
