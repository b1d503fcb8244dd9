// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The RadioText of a now-playing, made from a template in which {artist}
// and {title} stand for the item's parts, as "Now: {artist} - {title}":
// the text is the template with the parts put in, and each part's RT+ tag
// is where it lands. A text over 64 characters is cut at 64 (blanks at the
// cut dropped); a part that does not then stand whole in it, and the
// shorter of two parts longer than the second tag's 32 characters, get no
// tag, each with a warning, so a tag never points at half a part.
// Characters count as RDS characters; texts are UTF-8.
class RtTemplate {
public:
    static constexpr std::string_view standard = "{artist} - {title}";

    struct Part {
        std::string setting;   // setting: RTARTIST or RTTITLE
        std::string text;      // text: the part as it stands in the RadioText
        std::size_t at;        // at: its first character in the RadioText
    };
    struct Filled {
        std::string radioText;
        std::vector<Part> tagged;
        std::vector<std::string> warnings;
    };

    // The reason a template is refused: no {artist} or {title}, a brace
    // that starts neither, either twice, a character RDS cannot send, or
    // fixed text of more than 64 characters.
    static std::optional<std::string> Check(std::string_view text);

    // text: a template Check takes.
    explicit RtTemplate(std::string text = std::string(standard)) : text(std::move(text)) {}

    // The RadioText with artist and title, either of which may be empty (no
    // tag); the reason when either holds a character RDS cannot send.
    std::optional<std::string> Fill(std::string_view artist, std::string_view title, Filled& filled) const;

private:
    std::string text;
};
