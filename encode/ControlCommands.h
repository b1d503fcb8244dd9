// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "encode/LiveStream.h"

// The control channel's language: one command per line, NAME VALUE (or
// NAME=VALUE), the name in any case, blanks around the value no part of it;
// a blank line is no command. Each command is one row of a table —
// its name, what it takes, whether it is a question (answered only on the
// socket) and the step that carries it out — so a new command is a new row.
// A line that a row refuses changes nothing.
//
//   STEREO ON|OFF           the stereo switch
//   PREEMPHASIS 50|75|NONE  the pre-emphasis time constant
//   GAIN DB                 the drive, -20 … 20 dB, ramped over 10 ms
//   TEST KIND|OFF           a calibration signal (PILOT, MONO, LEFT, RIGHT,
//                           DIFFERENCE) in place of the programme, or none
//   STATUS                  state, levels and counters (socket only)
//   PS text, RT text, PI hhhh, PTY n, TP|TA ON|OFF, MS 1|0, DI n, AF list,
//   ECC hh, PTYN text, RTPLUS ON|OFF, RTTITLE text, RTARTIST text, CT ON|OFF
//                           one RDS setting, as RdsSettings reads it, while
//                           the stream runs with RDS
class ControlCommands {
public:
    enum class Source { fifo, socket };

    // ok: carried out, `text` says what it did or answers; otherwise `text`
    // is the reason the line was refused.
    // changed: a setting changed (a STATUS changes nothing).
    struct Reply {
        bool ok;
        bool changed;
        std::string text;
    };

    // status: the one-line state of the program that STATUS answers with.
    ControlCommands(LiveStream& stream, std::function<std::string()> status);

    // No reply for a blank line.
    std::optional<Reply> Execute(std::string_view line, Source source);

    // Told of every command that changed a setting, after it did: its name
    // as the table spells it and the value as it came.
    using ChangeObserver = std::function<void(std::string_view name, std::string_view value)>;
    void OnChange(ChangeObserver observer) { changed = std::move(observer); }

    // A line as it may be shown in a log or a reply: printable ASCII and
    // well-formed UTF-8 as they are; control characters, malformed UTF-8 and
    // the backslash escaped (\x01, \xff, \\); at most `longest` bytes of
    // the line, "..." when it goes on.
    static std::string Printable(std::string_view line, std::size_t longest = 80);

private:
    // What a step did: carried out, with what it did or answers; or
    // refused, with the reason.
    struct Outcome {
        bool done;
        std::string text;
    };
    struct Command {
        std::string_view name;
        std::string_view takes;   // for the reason when the value is wrong
        // query: answers and changes nothing, so only on the socket.
        bool query;
        Outcome (ControlCommands::*run)(const Command& command, std::string_view value);
    };
    static const Command commands[];

    static Outcome Refuse(const Command& command, std::string_view value);
    Outcome Stereo(const Command& command, std::string_view value);
    Outcome PreEmphasis(const Command& command, std::string_view value);
    Outcome Gain(const Command& command, std::string_view value);
    Outcome Test(const Command& command, std::string_view value);
    Outcome Status(const Command& command, std::string_view value);
    // One RDS setting by its name, the value as RdsSettings reads it.
    Outcome Rds(const Command& command, std::string_view value);

    LiveStream& stream;
    std::function<std::string()> status;
    ChangeObserver changed;
};
