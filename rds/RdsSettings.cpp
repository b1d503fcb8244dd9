// SPDX-License-Identifier: GPL-3.0-or-later
#include "rds/RdsSettings.h"

#include "rds/Charset.h"
#include "rds/Quoted.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Turns settings given as text into an RdsContent. Set parses each value into a copy of content
// and stores the copy only if the value is good, so a refused setting leaves the earlier state in
// force. The RT+ title and artist are kept as plain text beside content, because their positions
// depend on a RadioText that may still change. Build looks them up at the end, and gives a result
// only once a PI has been set.
std::string Upper(std::string_view s)
{
    std::string u(s);
    for (char& c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

std::optional<unsigned> Hex(std::string_view s, std::size_t digits)
{
    // The exact length and the digit test come first, so from_chars cannot stop early or overflow
    // on the 2 or 4 digits asked for, and its result needs no check.
    if (s.size() != digits || !std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    unsigned value = 0;
    std::from_chars(s.data(), s.data() + s.size(), value, 16);
    return value;
}

std::optional<int> Integer(std::string_view s, int lowest, int highest)
{
    int value = 0;
    // An empty or overflowing input shows in ec and is refused below. Leading zeros are accepted:
    // "007" is 7.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Digits only: no sign, so "-0" and "+3" are no numbers here.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos || ec != std::errc() ||
        end != s.data() + s.size() || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// A plain decimal number: digits with at most one point, no sign, no exponent.
std::optional<double> Decimal(std::string_view s)
{
    // A digit is required, so "." alone fails, while "98." and ".5" pass.
    const bool plain = !s.empty() && std::count(s.begin(), s.end(), '.') <= 1 &&
                       std::any_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) &&
                       std::all_of(s.begin(), s.end(), [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); });
    if (!plain)
        return std::nullopt;
    // strtod needs a terminated string, which a string_view does not promise, hence the copy.
    return std::strtod(std::string(s).c_str(), nullptr);
}

std::optional<bool> Switch(std::string_view s)
{
    const std::string u = Upper(s);
    if (u == "ON" || u == "1" || u == "YES" || u == "TRUE")
        return true;
    if (u == "OFF" || u == "0" || u == "NO" || u == "FALSE")
        return false;
    // An empty value ends here too, so a switch named without a value is an error and not ON.
    return std::nullopt;
}

// Text in the RDS character set, at most limit characters; the reason on
// failure.
std::optional<std::string> Text(std::string_view utf8, std::size_t limit, std::string& codes)
{
    rds_charset::Encoded e = rds_charset::Encode(utf8);
    if (!e.error.empty())
        return e.error;
    // The limit counts encoded characters, not UTF-8 bytes. codes is written only after both
    // checks, and an empty return means success.
    if (e.codes.size() > limit)
        return std::to_string(limit) + " characters at most, not " + std::to_string(e.codes.size());
    codes = std::move(e.codes);
    return std::nullopt;
}

template <std::size_t N>
void SpacePadded(std::array<std::uint8_t, N>& field, const std::string& codes)
{
    // codes must not be longer than N; callers pass it through Text with the field's own length
    // first. Filling beforehand clears what a longer earlier value left behind.
    field.fill(' ');
    std::copy(codes.begin(), codes.end(), field.begin());
}

// An AF list: the codes of 87.6…107.9 MHz in 0.1 MHz steps (1…204).
std::optional<std::string> Frequencies(std::string_view list, RdsContent& c)
{
    // The codes gather here and reach c only after every item has passed. An empty list is valid
    // and clears the AF list.
    std::vector<std::uint8_t> codes;
    std::size_t i = 0;
    while (i < list.size()) {
        if (list[i] == ',' || list[i] == ' ') {
            ++i;
            continue;
        }
        // For the last item find_first_of gives npos, which min turns into the end of the list.
        const std::size_t end = std::min(list.find_first_of(", ", i), list.size());
        const std::string_view item = list.substr(i, end - i);
        i = end;
        const std::optional<double> mhz = Decimal(item);
        const std::string quoted = Quoted(item);
        if (!mhz)
            return quoted + " is not a frequency in MHz";
        const double tenths = *mhz * 10.0;
        const double step = std::round(tenths);
        // The tolerance absorbs binary rounding of values such as 98.1, while 98.15 gives 981.5,
        // half a step off, and is refused.
        if (std::fabs(tenths - step) > 1e-6)
            return quoted + " is not on the 0.1 MHz raster";
        if (step < 876.0 || step > 1079.0)
            return quoted + " is outside 87.6 … 107.9 MHz";
        // 87.6 MHz is step 876 and code 1; 107.9 MHz is step 1079 and code 204. Comparing codes
        // also finds 98.1 and 98.10 to be the same frequency.
        const auto code = static_cast<std::uint8_t>(step - 875.0);
        if (std::find(codes.begin(), codes.end(), code) != codes.end())
            return quoted + " is listed twice";
        codes.push_back(code);
    }
    if (codes.size() > RdsContent::maxFrequencies)
        return "25 frequencies at most, not " + std::to_string(codes.size());
    c.frequencyCount = static_cast<std::uint8_t>(codes.size());
    c.frequencies.fill(0);
    std::copy(codes.begin(), codes.end(), c.frequencies.begin());
    return std::nullopt;
}

}

std::optional<RdsSettings::Error> RdsSettings::Set(std::string_view name, std::string_view value)
{
    const std::string key = Upper(name);
    // Every branch edits this copy, or fills reason, and content is replaced only at the end.
    RdsContent next = content;
    std::optional<std::string> reason;
    std::string codes;
    const auto setSwitch = [&](bool& field) {
        if (const std::optional<bool> on = Switch(value))
            field = *on;
        else
            reason = "must be ON or OFF, not " + Quoted(value);
    };

    if (key == "PI") {
        // Receivers take a PI of country 0 and an ECC of 00 for no station
        // at all: both are unassigned codes.
        if (const std::optional<unsigned> pi = Hex(value, 4); !pi)
            reason = "must be 4 hex digits, as C201, not " + Quoted(value);
        else if (*pi >> 12 == 0)
            reason = "the first digit, the country, must not be 0, not " + Quoted(value);
        else
            next.pi = static_cast<std::uint16_t>(*pi);
    } else if (key == "PS") {
        // Text returns a reason on failure, so the negated assignment is true when the value was
        // accepted.
        if (!(reason = Text(value, RdsContent::psLength, codes)))
            SpacePadded(next.ps, codes);
    } else if (key == "RT") {
        if (!(reason = Text(value, RdsContent::radioTextLength, codes))) {
            next.radioText.fill(' ');
            std::copy(codes.begin(), codes.end(), next.radioText.begin());
            // The spaces after the text are padding only; textLength keeps the real length, which
            // Place uses to limit its search.
            next.textLength = static_cast<std::uint8_t>(codes.size());
        }
    } else if (key == "PTY") {
        if (const std::optional<int> pty = Integer(value, 0, 31))
            next.pty = static_cast<std::uint8_t>(*pty);
        else
            reason = "must be a number from 0 to 31, not " + Quoted(value);
    } else if (key == "TP") {
        setSwitch(next.tp);
    } else if (key == "TA") {
        setSwitch(next.ta);
    } else if (key == "MS") {
        const std::string u = Upper(value);
        if (u == "1" || u == "M" || u == "MUSIC")
            next.music = true;
        else if (u == "0" || u == "S" || u == "SPEECH")
            next.music = false;
        else
            reason = "must be 1 (music) or 0 (speech), not " + Quoted(value);
    } else if (key == "DI") {
        if (const std::optional<int> di = Integer(value, 0, 15))
            next.di = static_cast<std::uint8_t>(*di);
        else
            reason = "must be a number from 0 to 15, not " + Quoted(value);
    } else if (key == "AF") {
        reason = Frequencies(value, next);
    } else if (key == "ECC") {
        const std::string u = Upper(value);
        // OFF and an empty value withdraw the code. 00 has to be caught before Hex, which would
        // accept it.
        if (u.empty() || u == "OFF") {
            next.hasEcc = false;
            next.ecc = 0;
        } else if (u == "00") {
            reason = "00 is no country's code; give the station's, as E0";
        } else if (const std::optional<unsigned> ecc = Hex(value, 2)) {
            next.hasEcc = true;
            next.ecc = static_cast<std::uint8_t>(*ecc);
        } else {
            reason = "must be 2 hex digits, as E0, or OFF, not " + Quoted(value);
        }
    } else if (key == "PTYN") {
        if (!(reason = Text(value, RdsContent::ptynLength, codes))) {
            SpacePadded(next.ptyn, codes);
            // An empty name is valid and turns the 10A groups off.
            next.hasPtyn = !codes.empty();
        }
    } else if (key == "RTPLUS") {
        setSwitch(next.rtPlus);
    } else if (key == "RTTITLE" || key == "RTARTIST") {
        // Text serves only as a check here, its codes going unused: the tag keeps the UTF-8 text
        // and no position. An empty value clears the tag, since Build skips empty texts.
        if (!(reason = Text(value, RdsContent::radioTextLength, codes)))
            (key == "RTTITLE" ? title : artist) = Tag{std::string(value), std::nullopt};
    } else if (key == "CT") {
        setSwitch(next.clockTime);
    } else if (key == "LEVEL") {
        const std::optional<double> percent = Decimal(value);
        if (percent && *percent >= 1.0 && *percent <= 10.0)
            next.level = *percent / 100.0;
        else
            reason = "must be a percentage from 1 to 10, not " + Quoted(value);
    } else {
        return Error{std::string(name), "no such RDS setting"};
    }

    if (reason)
        return Error{key, *reason};
    // Reached only without a reason. piSet stays true once a PI has been accepted, even if a later
    // one is refused.
    content = next;
    piSet = piSet || key == "PI";
    return std::nullopt;
}

std::optional<RdsSettings::Error> RdsSettings::Apply(std::string_view line)
{
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return Set(line, "");
    // Only the first space separates, so the value keeps its other spaces: "RT Now on air" sets
    // "Now on air". A name alone passes an empty value.
    return Set(line.substr(0, space), line.substr(space + 1));
}

std::optional<std::size_t> RdsSettings::Place(const RdsContent& c, const Tag& tag)
{
    // The tag is encoded as the RadioText was, so that positions and lengths count RDS characters,
    // not UTF-8 bytes.
    const std::string codes = rds_charset::Encode(tag.text).codes;
    const std::string_view radioText(reinterpret_cast<const char*>(c.radioText.data()), c.textLength);
    // A remembered position wins while the text still stands there, which matters when it occurs
    // twice: in "Go - Go" a tag "Go" with at 5 stays at 5, but without it is found at 0. The min
    // keeps substr from throwing when the RadioText has become shorter than the position.
    if (tag.at && radioText.substr(std::min(*tag.at, radioText.size()), codes.size()) == codes)
        return tag.at;
    const std::size_t at = radioText.find(codes);
    return at == std::string_view::npos ? std::nullopt : std::optional<std::size_t>(at);
}

// Nothing is checked here: Place tests the position against the RadioText at each lookup and
// searches if it no longer fits.
void RdsSettings::PlaceTag(std::string_view name, std::string text, std::size_t at)
{
    (Upper(name) == "RTTITLE" ? title : artist) = Tag{std::move(text), at};
}

// Compares with the RadioText now in content, so a new text must be set before this call. A tag
// whose keep flag is true stays even if it is not found, and Build then reports it.
std::vector<RdsSettings::DroppedTag> RdsSettings::DropTagsOutsideText(bool keepTitle, bool keepArtist)
{
    std::vector<DroppedTag> dropped;
    for (auto [setting, tag, keep] : {std::tuple{"RTTITLE", &title, keepTitle}, std::tuple{"RTARTIST", &artist, keepArtist}}) {
        if (keep || tag->text.empty() || Place(content, *tag))
            continue;
        // The message quotes the tag, so it must be made before the tag is cleared.
        dropped.push_back({setting, std::string(setting) + " " + Quoted(tag->text) +
                                        " dropped: not part of the new RadioText"});
        *tag = Tag{};
    }
    return dropped;
}

void RdsSettings::ClearTags()
{
    title = Tag{};
    artist = Tag{};
}

// out is written only on success; on an error it keeps what it held.
std::optional<RdsSettings::Error> RdsSettings::Build(RdsContent& out) const
{
    if (!piSet)
        return Error{"PI", "not set: give the station's 4 hex digits"};
    RdsContent c = content;
    // A tag not given below stays at class 0 with length 0, which marks it as missing.
    c.tags = {};

    struct Wanted {
        const char* setting;
        std::uint8_t contentType;
        const Tag& tag;
    };
    std::vector<RtPlusTag> found;
    std::vector<const char*> settings;
    for (const Wanted& w : {Wanted{"RTTITLE", 1, title}, Wanted{"RTARTIST", 4, artist}}) {
        if (w.tag.text.empty())
            continue;
        if (!c.rtPlus)
            return Error{w.setting, "needs RTPLUS ON"};
        // Positions are worked out afresh at each Build, so they fit the RadioText of that moment,
        // whichever of the two was set first.
        const std::optional<std::size_t> at = Place(c, w.tag);
        if (!at)
            return Error{w.setting, Quoted(w.tag.text) + " is not part of the RadioText"};
        const std::size_t length = rds_charset::Encode(w.tag.text).codes.size();
        found.push_back({w.contentType, static_cast<std::uint8_t>(*at), static_cast<std::uint8_t>(length)});
        settings.push_back(w.setting);
    }
    // Tag 2 has a 5-bit length field: the longer tag goes first.
    if (found.size() == 2 && found[1].length > found[0].length) {
        // The names are swapped along with the tags so that the error below names the right
        // setting. A title of 10 and an artist of 40 characters go out with the artist as tag 1.
        std::swap(found[0], found[1]);
        std::swap(settings[0], settings[1]);
    }
    // After the swap found[1] is the shorter one, so this fails only if both exceed 32: with 40
    // and 35 characters the setting of the 35 is reported.
    if (found.size() == 2 && found[1].length > 32)
        return Error{settings[1], "a second RT+ tag is 32 characters at most"};
    std::copy(found.begin(), found.end(), c.tags.begin());
    out = c;
    return std::nullopt;
}
