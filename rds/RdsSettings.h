// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "rds/RdsContent.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a station configures for RDS, set one named setting at a time from
// text, as command-line options and control-channel commands give it, and
// checked as a whole into the RdsContent the generator sends. Runs on the
// control thread (it allocates); nothing here touches the audio thread.
//
// Settings, names case-insensitive, each value as text:
//   PI hhhh        programme identification, exactly 4 hex digits, the
//                  first (the country) not 0 (required)
//   PS text        programme service name, 8 characters at most
//   RT text        RadioText, 64 characters at most; empty: no RadioText
//   PTY n          programme type, 0…31
//   TP ON|OFF      traffic programme
//   TA ON|OFF      traffic announcement
//   MS 1|0         music (1, M, MUSIC) or speech (0, S, SPEECH)
//   DI n           decoder identification bits d3…d0, 0…15 (1: stereo)
//   AF list        alternative frequencies in MHz, 87.6…107.9 in 0.1 MHz
//                  steps, comma- or space-separated, 25 at most; empty: none
//   ECC hh         extended country code, 2 hex digits, not 00; empty or
//                  OFF: no 1A
//   PTYN text      programme type name, 8 characters at most; empty: no 10A
//   RTPLUS ON|OFF  RadioText Plus (3A announcement, 11A tags)
//   RTTITLE text   the item's title: a part of the RadioText; empty: no tag
//   RTARTIST text  the item's artist: a part of the RadioText; empty: no tag
//   CT ON|OFF      clock time and date once a minute
//   LEVEL percent  peak injection, of full modulation, 1…10 (default 2.667:
//                  ±2 kHz of ±75 kHz)
// ON|OFF also takes 1|0, YES|NO and TRUE|FALSE. Texts are UTF-8 and must be
// in the RDS character set.
class RdsSettings {
public:
    // A failed setting: which one, and why, in words fit for
    // "program: --ps: reason" or a control channel's reply.
    struct Error {
        std::string setting;
        std::string reason;
    };

    // Sets one setting; on error nothing changes and the reason is returned.
    std::optional<Error> Set(std::string_view name, std::string_view value);
    // A control-channel line "NAME value" (value may be empty, or contain
    // spaces: everything after the first space).
    std::optional<Error> Apply(std::string_view line);
    // The checks across settings (PI given, RT+ tags found in the
    // RadioText and fitting their fields), then the content.
    std::optional<Error> Build(RdsContent& content) const;

    // The content as set, before Build's checks and tags.
    const RdsContent& Given() const { return content; }
    // The RT+ tags' texts as set; empty for none.
    const std::string& Title() const { return title.text; }
    const std::string& Artist() const { return artist.text; }
    // RTTITLE or RTARTIST as the text at character `at` of the RadioText,
    // where a template put it: Build tags that place when the text is
    // there, else the first place it stands.
    void PlaceTag(std::string_view name, std::string text, std::size_t at);
    // After a new RadioText: the tags no longer found in it cleared, but
    // for those kept, which are checked by Build as any other; for each tag
    // dropped its setting and a warning line.
    struct DroppedTag {
        std::string setting;
        std::string warning;
    };
    std::vector<DroppedTag> DropTagsOutsideText(bool keepTitle, bool keepArtist);
    void ClearTags();

private:
    struct Tag {
        std::string text;
        std::optional<std::size_t> at;
    };
    // Where the tag's text stands in the content's RadioText, if it does.
    static std::optional<std::size_t> Place(const RdsContent& content, const Tag& tag);

    RdsContent content;
    bool piSet = false;
    // The RT+ tags as texts; placed within the RadioText by Build.
    Tag title;
    Tag artist;
};
