// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rds/RdsSettings.h"

namespace {

// Checks how an RDS station's text settings become encoder content. Settings go in one at a time,
// through Set as name and value or through Apply as one line, and Build then fills an RdsContent
// from them. Both stages return an optional error, so EXPECT_FALSE means success. A bad value is
// refused when it is set, while conflicts between settings, such as a tag missing from the
// RadioText, appear only in Build. Tests that need a successful Build start from Station(),
// because Build refuses settings without a PI.
std::string Codes(const std::uint8_t* p, std::size_t n)
{
    // The explicit length keeps padding spaces and any zero byte in the comparison; n = 0 gives an
    // empty string.
    return std::string(reinterpret_cast<const char*>(p), n);
}

// The least that Build accepts: a PI and nothing else. The lower-case digits also check that hex
// is read in either case.
RdsSettings Station()
{
    RdsSettings s;
    EXPECT_FALSE(s.Set("PI", "c201"));
    return s;
}

}

TEST(RdsSettings, AStationsSettingsBuildItsContent)
{
    RdsSettings s = Station();
    // The lines vary on purpose: "ta on" is in lower case, CT takes 1 for ON, and the AF list
    // mixes commas, spaces and both together as separators.
    for (const char* line : {"PS Radio 1", "RT Now: Caf\u00e9 del Mar", "PTY 10", "TP ON", "ta on", "MS speech",
             "DI 1", "AF 89.1, 101.7 87.6,107.9", "ECC e0", "PTYN Chill", "LEVEL 4.5", "CT 1"}) {
        EXPECT_FALSE(s.Apply(line)) << line;
    }
    RdsContent c;
    ASSERT_FALSE(s.Build(c));
    EXPECT_EQ(c.pi, 0xC201);
    // Seven characters given, so one space fills the fixed eight.
    EXPECT_EQ(Codes(c.ps.data(), 8), "Radio 1 ");
    // The é is two bytes in UTF-8 but the single code 0x82 here, and textLength counts codes, not
    // input bytes.
    EXPECT_EQ(Codes(c.radioText.data(), c.textLength), "Now: Caf\x82 del Mar");
    EXPECT_EQ(c.pty, 10);
    EXPECT_TRUE(c.tp);
    EXPECT_TRUE(c.ta);
    EXPECT_FALSE(c.music);
    EXPECT_EQ(c.di, 1);
    // The list keeps the order given, unsorted: 101.7 gives 142, while 87.6 and 107.9, the ends of
    // the accepted range, give 1 and 204.
    ASSERT_EQ(c.frequencyCount, 4);
    // (f − 87.5 MHz) / 0.1 MHz.
    EXPECT_EQ(c.frequencies[0], 16);
    EXPECT_EQ(c.frequencies[1], 142);
    EXPECT_EQ(c.frequencies[2], 1);
    EXPECT_EQ(c.frequencies[3], 204);
    EXPECT_TRUE(c.hasEcc);
    EXPECT_EQ(c.ecc, 0xE0);
    EXPECT_TRUE(c.hasPtyn);
    EXPECT_EQ(Codes(c.ptyn.data(), 8), "Chill   ");
    // LEVEL is given in percent but stored as a fraction: 4.5 / 100.
    EXPECT_DOUBLE_EQ(c.level, 0.045);
    EXPECT_TRUE(c.clockTime);
}

TEST(RdsSettings, DefaultsAreAQuietStation)
{
    RdsContent c;
    ASSERT_FALSE(Station().Build(c));
    EXPECT_EQ(Codes(c.ps.data(), 8), "        ");
    EXPECT_EQ(c.textLength, 0);
    EXPECT_EQ(c.frequencyCount, 0);
    EXPECT_FALSE(c.hasEcc || c.hasPtyn || c.rtPlus || c.clockTime || c.tp || c.ta);
    EXPECT_TRUE(c.music);
    // About 0.0267, or 2.67 %, within the 1 to 10 % that LEVEL accepts.
    EXPECT_DOUBLE_EQ(c.level, 2.0 / 75.0);
}

// Each bad value is refused with its setting named and the reason given; the
// setting keeps the value it had.
TEST(RdsSettings, BadValuesAreRefusedWithTheReason)
{
    struct Case {
        const char* name;
        std::string value;
        const char* reason;
    };
    // Many rows lie just past a limit, such as 65 characters, PTY 32 or 108.0 MHz. Values like
    // '-0', '1e2' and 'nan' are ones a general number parser would take. 99.10 repeats 99.1 by
    // value though not by spelling, and the message quotes it as typed.
    const Case cases[] = {
        {"PI", "C20", "must be 4 hex digits, as C201, not 'C20'"},
        {"PI", "C2011", "must be 4 hex digits, as C201, not 'C2011'"},
        {"PI", "G201", "must be 4 hex digits, as C201, not 'G201'"},
        {"PI", "0000", "the first digit, the country, must not be 0, not '0000'"},
        {"PI", "0ABC", "the first digit, the country, must not be 0, not '0ABC'"},
        {"PS", "Radio One", "8 characters at most, not 9"},
        {"PS", "Rock~FM", "'~' (U+007E) is not in the RDS character set"},
        {"RT", std::string(65, 'x'), "64 characters at most, not 65"},
        {"PTY", "32", "must be a number from 0 to 31, not '32'"},
        {"PTY", "-1", "must be a number from 0 to 31, not '-1'"},
        {"PTY", "-0", "must be a number from 0 to 31, not '-0'"},
        {"PTY", "7a", "must be a number from 0 to 31, not '7a'"},
        {"TA", "maybe", "must be ON or OFF, not 'maybe'"},
        {"MS", "2", "must be 1 (music) or 0 (speech), not '2'"},
        {"DI", "16", "must be a number from 0 to 15, not '16'"},
        {"AF", "87.5", "'87.5' is outside 87.6 … 107.9 MHz"},
        {"AF", "108.0", "'108.0' is outside 87.6 … 107.9 MHz"},
        {"AF", "99.15", "'99.15' is not on the 0.1 MHz raster"},
        {"AF", "99.1,abc", "'abc' is not a frequency in MHz"},
        {"AF", "1e2", "'1e2' is not a frequency in MHz"},
        {"AF", "99.1,99.10", "'99.10' is listed twice"},
        {"ECC", "E", "must be 2 hex digits, as E0, or OFF, not 'E'"},
        {"ECC", "00", "00 is no country's code; give the station's, as E0"},
        {"PTYN", "Classical Music", "8 characters at most, not 15"},
        {"LEVEL", "0.5", "must be a percentage from 1 to 10, not '0.5'"},
        {"LEVEL", "10.5", "must be a percentage from 1 to 10, not '10.5'"},
        {"LEVEL", "nan", "must be a percentage from 1 to 10, not 'nan'"},
        {"RTTITLE", "\xC3", "not valid UTF-8 at byte 1 (0xC3)"},
    };
    for (const Case& c : cases) {
        // Fresh settings for each row, so that no row depends on what an earlier one left behind.
        RdsSettings s = Station();
        const std::optional<RdsSettings::Error> e = s.Set(c.name, c.value);
        ASSERT_TRUE(e) << c.name << " " << c.value;
        EXPECT_EQ(e->setting, c.name);
        EXPECT_EQ(e->reason, c.reason);
        RdsContent before, after;
        // Comparing whole contents catches a change in any field, including a half-applied list:
        // 99.1 must not stay behind when the 'abc' after it is refused.
        ASSERT_FALSE(Station().Build(before));
        ASSERT_FALSE(s.Build(after));
        EXPECT_EQ(after, before) << c.name << " changed";
    }
    // No PI is needed here, since the unknown name is refused before any Build.
    RdsSettings s;
    const std::optional<RdsSettings::Error> unknown = s.Apply("FREQ 99.1");
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->setting, "FREQ");
    EXPECT_EQ(unknown->reason, "no such RDS setting");
}

TEST(RdsSettings, TwentyFiveFrequenciesAtMost)
{
    std::string list;
    // Integer arithmetic keeps the decimals exact: i = 25 gives 90 and 5. The comma after the last
    // entry does not count as a 27th.
    for (int i = 0; i < 26; ++i)   // 88.0, 88.1 … 90.5
        list += std::to_string(88 + i / 10) + "." + std::to_string(i % 10) + ",";
    RdsSettings s = Station();
    const std::optional<RdsSettings::Error> e = s.Set("AF", list);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->reason, "25 frequencies at most, not 26");
    // Cuts the last entry, leaving 25 and a trailing comma, which is accepted.
    list.resize(list.rfind("90.5"));
    EXPECT_FALSE(s.Set("AF", list));
}

// RT+ tags are parts of the RadioText: Build finds them, puts the longer in
// tag 1 (whose length field has six bits) and checks what does not fit.
TEST(RdsSettings, RtPlusTagsArePlacedWithinTheRadioText)
{
    RdsSettings s = Station();
    for (const char* line : {"RTPLUS ON", "RT Massive Attack - Teardrop", "RTARTIST Massive Attack", "RTTITLE Teardrop"})
        ASSERT_FALSE(s.Apply(line)) << line;
    RdsContent c;
    ASSERT_FALSE(s.Build(c));
    // A tag is content type, start and length. The artist (4) covers 14 characters from 0; the
    // title (1) follows the three of " - ", so it starts at 17.
    EXPECT_EQ(c.tags[0], (RtPlusTag{4, 0, 14}));
    EXPECT_EQ(c.tags[1], (RtPlusTag{1, 17, 8}));

    // A name without a value clears the setting. The title then moves up to the first tag, and the
    // second must return to its default although c still holds the earlier result.
    ASSERT_FALSE(s.Apply("RTARTIST"));
    ASSERT_FALSE(s.Build(c));
    EXPECT_EQ(c.tags[0], (RtPlusTag{1, 17, 8}));
    EXPECT_EQ(c.tags[1], RtPlusTag{});

    // An empty setting marks a row that Build must accept.
    struct Case {
        std::vector<std::string> lines;
        const char* setting;
        const char* reason;
    };
    // With 33 and 31 characters the longer goes first and both fit. With 33 twice, one has to be
    // second and is too long, and the error names RTARTIST.
    const Case cases[] = {
        {{"RT Artist - Title", "RTTITLE Song"}, "RTTITLE", "'Song' is not part of the RadioText"},
        {{"RT Artist - Title", "RTPLUS OFF", "RTTITLE Title"}, "RTTITLE", "needs RTPLUS ON"},
        {{"RT " + std::string(33, 'a') + std::string(31, 'b'), "RTARTIST " + std::string(33, 'a'),
             "RTTITLE " + std::string(31, 'b')},
            "", ""},
        {{"RT " + std::string(33, 'a') + std::string(31, 'b'), "RTARTIST " + std::string(33, 'a'),
             "RTTITLE " + std::string(33, 'a')},
            "RTARTIST", "a second RT+ tag is 32 characters at most"},
        // Two of 32: the second at the most its five-bit field takes.
        {{"RT " + std::string(32, 'a') + std::string(32, 'b'), "RTARTIST " + std::string(32, 'a'),
             "RTTITLE " + std::string(32, 'b')},
            "", ""},
    };
    for (const Case& k : cases) {
        RdsSettings t = Station();
        // Applied before the row's own lines, so a row can still override it with RTPLUS OFF.
        ASSERT_FALSE(t.Apply("RTPLUS ON"));
        for (const std::string& line : k.lines)
            ASSERT_FALSE(t.Apply(line)) << line;
        const std::optional<RdsSettings::Error> e = t.Build(c);
        if (k.setting[0] == '\0') {
            // The message is evaluated only if the check fails, which is when e holds an error to
            // read.
            EXPECT_FALSE(e) << e->reason;
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(e->setting, k.setting);
        EXPECT_EQ(e->reason, k.reason);
    }
}

TEST(RdsSettings, PiMustBeGiven)
{
    RdsContent c;
    const std::optional<RdsSettings::Error> e = RdsSettings().Build(c);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->setting, "PI");
}
