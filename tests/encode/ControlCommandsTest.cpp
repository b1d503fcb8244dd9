// SPDX-License-Identifier: GPL-3.0-or-later
// The control language in process, on a stream that is never opened: lines
// that set several settings at once, carried out whole or not at all, their
// answers, and what STATUS and GET then name.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "encode/ControlCommands.h"
#include "encode/ControlLine.h"
#include "rds/RtTemplate.h"

namespace {

using Source = ControlCommands::Source;

class ControlCommandsTest : public ::testing::Test {
protected:
    explicit ControlCommandsTest(std::string rtTemplate = std::string(RtTemplate::standard))
        : commands(stream, [this] { return Fields(); }, RtTemplate(rtTemplate))
    {
    }
    static SignalSettings Station()
    {
        SignalSettings s;
        s.rds = true;
        for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
                 {"PI", "C201"}, {"PS", "TARNEX"}, {"RT", "Old Artist - Old Song"}, {"RTPLUS", "ON"},
                 {"RTARTIST", "Old Artist"}, {"RTTITLE", "Old Song"}})
            EXPECT_FALSE(s.rdsSettings.Set(name, value)) << name;
        return s;
    }
    ControlCommands::Fields Fields() const { return {{"stereo", stream.Stereo() ? "on" : "off"}}; }
    std::string Answer(const std::string& line)
    {
        const std::optional<ControlCommands::Reply> reply = commands.Execute(line, Source::socket);
        if (!reply)
            return "(none)";
        return (reply->ok ? "OK " : "ERROR ") + reply->text;
    }
    std::string Get(const std::string& name) { return Answer("GET " + name); }

    SignalSettings signal = Station();
    LiveStream stream{signal};
    ControlCommands commands;
};

class NowPlayingTest : public ControlCommandsTest {
protected:
    NowPlayingTest() : ControlCommandsTest("Now: {artist} - {title}") {}
};

// Each line in turn, from the station above, with its answer and the values
// GET then reads: a refused line leaves every value as it was.
TEST_F(ControlCommandsTest, TransactionLinesAndTheirAnswers)
{
    const struct {
        std::string line;
        std::string answer;
        std::vector<std::pair<std::string, std::string>> then;   // GET name, answer
    } cases[] = {
        // A new text alone: the old tags point into nothing of it.
        {"RT New Artist - New Song",
         "OK RT 'New Artist - New Song'; warning: RTTITLE 'Old Song' dropped: not part of the new RadioText; "
         "warning: RTARTIST 'Old Artist' dropped: not part of the new RadioText",
         {{"rt", "OK New Artist - New Song"}, {"rtplus-title", "OK "}, {"rtplus-artist", "OK "}}},
        {R"(RT="Third Artist - Third Song" RTARTIST="Third Artist" RTTITLE="Third Song")",
         "OK RT 'Third Artist - Third Song', RTARTIST 'Third Artist', RTTITLE 'Third Song'",
         {{"rt", "OK Third Artist - Third Song"}, {"rtplus-title", "OK Third Song"},
          {"rtplus-artist", "OK Third Artist"}}},
        // A text that keeps a tag's words keeps that tag.
        {"RT Third Artist live",
         "OK RT 'Third Artist live'; warning: RTTITLE 'Third Song' dropped: not part of the new RadioText",
         {{"rtplus-artist", "OK Third Artist"}, {"rtplus-title", "OK "}}},
        // Partly bad: nothing of it is carried out.
        {"PS=NEWS PTY=40", "ERROR PTY: must be a number from 0 to 31, not '40'", {{"ps", "OK TARNEX"}, {"pty", "OK 0"}}},
        {"STEREO=OFF PTY=40", "ERROR PTY: must be a number from 0 to 31, not '40'", {{"stereo", "OK on"}}},
        {R"(RT="Other - Text" RTTITLE="Nowhere")", "ERROR RTTITLE: 'Nowhere' is not part of the RadioText",
         {{"rt", "OK Third Artist live"}}},
        {"PS=A PS=B", "ERROR PS given twice", {{"ps", "OK TARNEX"}}},
        {R"(RT="no end)", "ERROR RT: the quoted value does not end", {{"rt", "OK Third Artist live"}}},
        {"RT=two words", "ERROR 'words' is not NAME=VALUE", {{"rt", "OK Third Artist live"}}},
        {R"(RT="a"b)", "ERROR RT: a blank must follow the closing quote", {}},
        {R"(RT=a"b)", "ERROR RT: a quote inside an unquoted value; quote the whole value", {}},
        {R"(RT="bad \n escape")", R"(ERROR RT: a backslash in quotes escapes only " and \\)", {}},
        {"STATUS= PS=X", "ERROR STATUS goes on a line of its own, as STATUS no value", {{"ps", "OK TARNEX"}}},
        {"FOO=1 PS=X", "ERROR unknown command 'FOO'", {{"ps", "OK TARNEX"}}},
        // Quoted values with escapes, and several kinds of setting at once.
        {R"(ps="ON AIR" Rt="Say \"hi\" \\ now" stereo=off)", R"(OK PS 'ON AIR', RT 'Say "hi" \\ now', mono; warning: RTARTIST 'Third Artist' dropped: )"
         "not part of the new RadioText",
         {{"ps", "OK ON AIR"}, {"rt", R"(OK Say "hi" \ now)"}, {"stereo", "OK off"}, {"rtplus-artist", "OK "}}},
        // Empty values clear.
        {R"(RT= PTYN="" AF=)", "OK RT '', PTYN '', AF ''", {{"rt", "OK "}, {"ptyn", "OK "}, {"af", "OK "}}},
        {"PTYN=Jazz AF=89.1,101.7 ECC=E0", "OK PTYN 'Jazz', AF '89.1,101.7', ECC 'E0'",
         {{"ptyn", "OK Jazz"}, {"af", "OK 89.1,101.7"}, {"ecc", "OK E0"}}},
        // The traffic flags as a set: TA only on a traffic programme.
        {"TA ON", "ERROR TA ON needs TP ON: a traffic announcement is flagged on a traffic programme only",
         {{"ta", "OK off"}}},
        {"TP=ON TA=ON", "OK TP 'ON', TA 'ON'", {{"tp", "OK on"}, {"ta", "OK on"}}},
        {"TP OFF", "ERROR TA ON needs TP ON: a traffic announcement is flagged on a traffic programme only",
         {{"tp", "OK on"}}},
        {"TP=OFF TA=OFF", "OK TP 'OFF', TA 'OFF'", {{"tp", "OK off"}, {"ta", "OK off"}}},
        // Codes no receiver takes for a station, in the options' words.
        {"PI 0ABC", "ERROR PI: the first digit, the country, must not be 0, not '0ABC'", {{"pi", "OK C201"}}},
        {"ECC=00", "ERROR ECC: 00 is no country's code; give the station's, as E0", {{"ecc", "OK E0"}}},
        // RT+ off always works, and takes the tags with it.
        {R"(RT="A - B" RTARTIST=A)", "OK RT 'A - B', RTARTIST 'A'", {{"rtplus-artist", "OK A"}}},
        {"RTPLUS OFF", "OK RTPLUS 'OFF', RT+ tags dropped", {{"rtplus", "OK off"}, {"rtplus-artist", "OK "}}},
        {"RTTITLE B", "ERROR RTTITLE: needs RTPLUS ON", {{"rtplus-title", "OK "}}},
        {"RTPLUS=ON RTTITLE=B", "OK RTPLUS 'ON', RTTITLE 'B'", {{"rtplus", "OK on"}, {"rtplus-title", "OK B"}}},
        // Questions.
        {"GET nothing", "ERROR GET takes a name that STATUS gives, not 'nothing'", {}},
        {"", "(none)", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Answer(c.line), c.answer) << c.line;
        for (const auto& [name, value] : c.then)
            EXPECT_EQ(Get(name), value) << c.line << " then GET " << name;
    }
}

// STATUS is key=value in the quoting lines are read with: read back by
// the same reader, it gives each value GET gives.
TEST_F(ControlCommandsTest, StatusReadsBackAsTheLinesAreRead)
{
    ASSERT_EQ(Answer(R"(PS=NEWS RT="He said \"go\"" PTY=10 MS=0 RTPLUS=OFF)"),
              R"(OK PS 'NEWS', RT 'He said "go"', PTY '10', MS '0', RTPLUS 'OFF', RT+ tags dropped)");
    const std::string status = Answer("STATUS");
    ASSERT_TRUE(status.starts_with("OK stereo=on rds=on pi=C201 ps=NEWS ")) << status;
    std::vector<ControlLine::Setting> fields;
    ASSERT_FALSE(ControlLine::Settings(status.substr(3), fields)) << status;
    std::vector<std::string> names;
    for (const ControlLine::Setting& field : fields) {
        names.push_back(field.name);
        EXPECT_EQ("OK " + field.value, Get(field.name)) << field.name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"stereo", "rds", "pi", "ps", "rt", "rt-ab", "pty", "tp", "ta", "ms",
                                               "di", "af", "ecc", "ptyn", "ct", "rtplus", "rtplus-title",
                                               "rtplus-artist"}));
    EXPECT_EQ(Get("RT"), R"(OK He said "go")");
    EXPECT_EQ(Get("ms"), "OK speech");
    EXPECT_EQ(commands.Execute("STATUS", Source::fifo)->text, "STATUS answers only on the control socket");
    EXPECT_EQ(commands.Execute("GET PS", Source::fifo)->text, "GET answers only on the control socket");
}

// What a line changed, as the state file is told of it: the last value of
// each name, in the order of their last change, carried out one line at a
// time on a stream started afresh, gives what the lines gave.
TEST_F(NowPlayingTest, ChangesToldReplayToTheSameSettings)
{
    std::vector<std::pair<std::string, std::string>> kept;
    commands.OnChange([&](std::string_view name, std::string_view value) {
        std::erase_if(kept, [&](const auto& k) { return k.first == name; });
        kept.emplace_back(name, value);
    });
    for (const std::string line : {"TA=ON TP=ON", R"(RTTITLE=B RTARTIST=A RT="A - B")",
                                   R"(NOWPLAYING ARTIST="C" TITLE="D")", "RT New text", "TA=OFF TP=OFF",
                                   R"(RTPLUS=ON RTTITLE=text RT="New text")", "RTPLUS OFF",
                                   "GAIN=3 STEREO=OFF PS=X"}) {
        ASSERT_TRUE(Answer(line).starts_with("OK ")) << line << ": " << Answer(line);
        // On the heap, as the program keeps it: the whole signal path.
        const auto owned = std::make_unique<LiveStream>(signal);
        LiveStream& fresh = *owned;
        ControlCommands replay(fresh, [&] { return ControlCommands::Fields{}; }, RtTemplate("Now: {artist} - {title}"));
        for (const auto& [name, value] : kept)
            EXPECT_TRUE(replay.Execute(name + " " + value, Source::socket)->ok) << line << ": " << name << " " << value;
        const std::string status = commands.Execute("STATUS", Source::socket)->text;
        EXPECT_EQ(replay.Execute("STATUS", Source::socket)->text, status.substr(status.find("rds="))) << line;
        EXPECT_EQ(fresh.Gain(), stream.Gain()) << line;
        EXPECT_EQ(fresh.Stereo(), stream.Stereo()) << line;
    }
}

// A test signal never comes back on air by itself: the state file is not
// told of it, while the drive set in the same line is.
TEST_F(NowPlayingTest, TestSignalIsNotKeptForTheNextRun)
{
    std::vector<std::string> kept;
    commands.OnChange([&](std::string_view name, std::string_view value) {
        kept.push_back(std::string(name) + " " + std::string(value));
    });
    const std::string both = Answer("TEST=LEFT GAIN=3");
    ASSERT_TRUE(both.starts_with("OK ")) << both;
    const std::string off = Answer("TEST OFF");
    ASSERT_TRUE(off.starts_with("OK ")) << off;
    EXPECT_EQ(kept, std::vector<std::string>{"GAIN 3"});
}

TEST_F(NowPlayingTest, SetsTheTextAndTagsWhereThePartsLand)
{
    const struct {
        std::string line;
        std::string answer;
        std::string rt;
        // The tags as (start, length) in the RadioText, artist then title;
        // (0, 0) for none.
        std::pair<int, int> artist, title;
    } cases[] = {
        {R"(NOWPLAYING ARTIST="Massive Attack" TITLE="Teardrop")",
         "OK RT 'Now: Massive Attack - Teardrop', RTARTIST 'Massive Attack', RTTITLE 'Teardrop'",
         "Now: Massive Attack - Teardrop", {5, 14}, {22, 8}},
        // Where the part lands, though its letters stand earlier too.
        {"nowplaying artist=o title=w", "OK RT 'Now: o - w', RTARTIST 'o', RTTITLE 'w'", "Now: o - w", {5, 1}, {9, 1}},
        // Cut at 64 characters: the title that does not stand whole is not
        // tagged.
        {"NOWPLAYING ARTIST=\"" + std::string(40, 'a') + "\" TITLE=\"" + std::string(30, 't') + "\"",
         "OK RT 'Now: " + std::string(40, 'a') + " - " + std::string(16, 't') + "', RTARTIST '" + std::string(40, 'a') +
             "'; warning: RTTITLE '" + std::string(30, 't') + "' not tagged: it does not stand whole in the 64 characters",
         "Now: " + std::string(40, 'a') + " - " + std::string(16, 't'), {5, 40}, {0, 0}},
        // Two parts longer than the second tag's 32: the shorter untagged.
        {"NOWPLAYING ARTIST=\"" + std::string(33, 'a') + "\" TITLE=\"" + std::string(20, 't') + " " + std::string(12, 'u') + "\"",
         "OK RT 'Now: " + std::string(33, 'a') + " - " + std::string(20, 't') + " " + std::string(2, 'u') +
             "', RTARTIST '" + std::string(33, 'a') + "'; warning: RTTITLE '" + std::string(20, 't') + " " +
             std::string(12, 'u') + "' not tagged: it does not stand whole in the 64 characters",
         "Now: " + std::string(33, 'a') + " - " + std::string(20, 't') + " uu", {5, 33}, {0, 0}},
        {R"(NOWPLAYING TITLE="Only a title")", "OK RT 'Now:  - Only a title', RTTITLE 'Only a title'",
         "Now:  - Only a title", {0, 0}, {8, 12}},
        // Refused: nothing changes.
        {R"(NOWPLAYING ARTIST="Ça" ALBUM="x")", R"(ERROR NOWPLAYING takes ARTIST=... and TITLE=..., not 'ARTIST="Ça" ALBUM="x"')",
         "Now:  - Only a title", {0, 0}, {8, 12}},
        {"NOWPLAYING ARTIST=a ARTIST=b", "ERROR NOWPLAYING: ARTIST given twice", "Now:  - Only a title", {0, 0}, {8, 12}},
        {"NOWPLAYING ARTIST=\"\xe2\x98\x83\"", "ERROR NOWPLAYING: ARTIST: '☃' (U+2603) is not in the RDS character set",
         "Now:  - Only a title", {0, 0}, {8, 12}},
        {"NOWPLAYING", "ERROR NOWPLAYING: no NAME=VALUE given", "Now:  - Only a title", {0, 0}, {8, 12}},
        {"NOWPLAYING=x", "ERROR NOWPLAYING goes on a line of its own, as NOWPLAYING ARTIST=... and TITLE=...",
         "Now:  - Only a title", {0, 0}, {8, 12}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Answer(c.line), c.answer) << c.line;
        const RdsContent& onAir = stream.RdsOnAir();
        EXPECT_EQ(std::string(onAir.radioText.begin(), onAir.radioText.begin() + onAir.textLength), c.rt) << c.line;
        std::pair<int, int> artist{0, 0}, title{0, 0};
        for (const RtPlusTag& tag : onAir.tags)
            if (tag.length > 0)
                (tag.contentType == 4 ? artist : title) = {tag.start, tag.length};
        EXPECT_EQ(artist, c.artist) << c.line;
        EXPECT_EQ(title, c.title) << c.line;
    }
}

TEST(RtTemplate, TemplatesRefusedWithTheReason)
{
    const struct {
        std::string text;
        std::string reason;   // empty: taken
    } cases[] = {
        {"{artist} - {title}", ""},
        {"Now: {title}", ""},
        {"{title} by {artist} on Radio Tarnex", ""},
        {"Now playing", "holds neither {artist} nor {title}"},
        {"{artist} - {album}", "a brace starts neither {artist} nor {title}"},
        {"{artist} } {title}", "a brace starts neither {artist} nor {title}"},
        {"{title}/{title}", "{title} is given twice"},
        {std::string(65, 'x') + "{title}", "its fixed text is 65 characters, more than a RadioText's 64"},
        {"\xe2\x98\x83 {title}", "'☃' (U+2603) is not in the RDS character set"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RtTemplate::Check(c.text).value_or(""), c.reason) << c.text;
}

}
