// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/RtTemplate.h"

#include <algorithm>

#include "rds/Charset.h"
#include "rds/Quoted.h"
#include "rds/RdsContent.h"

namespace {

// Builds a RadioText from a template and two values, noting the character at which each value
// lands. Pieces splits the template into fixed runs and fields; Check uses it to refuse a bad
// template, and Fill walks the same pieces, joining them while it counts RDS characters. Then Fill
// cuts the text to 64 characters and drops, with a warning, the tags whose part no longer stands
// whole.
constexpr std::string_view artistField = "{artist}";
constexpr std::string_view titleField = "{title}";

// A piece of a template: fixed text, or the field it names.
struct Piece {
    // Views the template's own text, so the template must outlive its pieces; each piece fills
    // just one of the two members.
    std::string_view fixed;
    std::string_view field;   // artistField, titleField, or empty
};

// The pieces, or the reason the template is malformed.
std::optional<std::string> Pieces(std::string_view text, std::vector<Piece>& pieces)
{
    bool artist = false, title = false;
    while (!text.empty()) {
        const std::size_t brace = text.find_first_of("{}");
        // Without a further brace, find_first_of gives npos: substr takes all the rest, and min
        // keeps remove_prefix within the text.
        if (brace != 0) {
            pieces.push_back({text.substr(0, brace), {}});
            text.remove_prefix(std::min(brace, text.size()));
            continue;
        }
        std::string_view field;
        if (text.starts_with(artistField))
            field = artistField;
        else if (text.starts_with(titleField))
            field = titleField;
        else
            return "a brace starts neither {artist} nor {title}";
        bool& seen = field == artistField ? artist : title;
        if (seen)
            return std::string(field) + " is given twice";
        seen = true;
        pieces.push_back({{}, field});
        text.remove_prefix(field.size());
    }
    // An empty template skips the loop and is refused here too.
    if (!artist && !title)
        return "holds neither {artist} nor {title}";
    return std::nullopt;
}

// The first `count` characters of UTF-8 text that RDS can send, each one
// RDS character.
std::string_view FirstCharacters(std::string_view utf8, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < utf8.size(); ++n) {
        ++at;
        // Continuation bytes (10xxxxxx) go with their lead byte, so the cut never falls inside a
        // character: é is two bytes but counts once.
        while (at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xc0) == 0x80)
            ++at;
    }
    return utf8.substr(0, at);
}

}

std::optional<std::string> RtTemplate::Check(std::string_view text)
{
    std::vector<Piece> pieces;
    if (std::optional<std::string> reason = Pieces(text, pieces))
        return reason;
    std::size_t fixed = 0;
    for (const Piece& piece : pieces) {
        const rds_charset::Encoded encoded = rds_charset::Encode(piece.fixed);
        if (!encoded.error.empty())
            return encoded.error;
        fixed += encoded.codes.size();
    }
    if (fixed > RdsContent::radioTextLength)
        return "its fixed text is " + std::to_string(fixed) + " characters, more than a RadioText's 64";
    return std::nullopt;
}

std::optional<std::string> RtTemplate::Fill(std::string_view artist, std::string_view title, Filled& filled) const
{
    std::vector<Piece> pieces;
    Pieces(text, pieces);
    struct Placed {
        Part part;
        std::size_t length;
    };
    std::vector<Placed> placed;
    std::string whole;
    std::size_t characters = 0;
    for (const Piece& piece : pieces) {
        const bool isArtist = piece.field == artistField;
        const std::string_view value = piece.field.empty() ? piece.fixed : isArtist ? artist : title;
        const rds_charset::Encoded encoded = rds_charset::Encode(value);
        if (!encoded.error.empty())
            return std::string(isArtist ? "ARTIST" : "TITLE") + ": " + encoded.error;
        // An empty value gets no tag, but the fixed text round it stays: with no artist, "{artist}
        // - {title}" puts the title at 3, after " - ".
        if (!piece.field.empty() && !value.empty())
            placed.push_back({{isArtist ? "RTARTIST" : "RTTITLE", std::string(value), characters}, encoded.codes.size()});
        whole += value;
        characters += encoded.codes.size();
    }
    const std::size_t longest = RdsContent::radioTextLength;
    if (characters > longest) {
        whole = FirstCharacters(whole, longest);
        // If only blanks are left, npos + 1 is 0 and the whole text goes.
        whole.erase(whole.find_last_not_of(' ') + 1);
        characters = rds_charset::Encode(whole).codes.size();
    }
    // Reached only once every value has encoded, so on an error filled keeps what it held.
    filled = Filled{whole, {}, {}};
    const auto drop = [&](const Placed& p, const std::string& why) {
        filled.warnings.push_back(p.part.setting + " " + Quoted(p.part.text) + " not tagged: " + why);
    };
    std::erase_if(placed, [&](const Placed& p) {
        // An artist of 30 and a title of 40 characters with " - " between make 73, cut to 64: the
        // artist ends at 30 and stays, the title would end at 73 and is dropped.
        if (p.part.at + p.length <= characters)
            return false;
        drop(p, "it does not stand whole in the 64 characters");
        return true;
    });
    if (placed.size() == 2 && std::min(placed[0].length, placed[1].length) > 32) {
        const std::size_t shorter = placed[0].length <= placed[1].length ? 0 : 1;
        drop(placed[shorter], "a second RT+ tag is 32 characters at most");
        placed.erase(placed.begin() + static_cast<std::ptrdiff_t>(shorter));
    }
    for (Placed& p : placed)
        filled.tagged.push_back(std::move(p.part));
    return std::nullopt;
}
