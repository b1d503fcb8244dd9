// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces the reports are printed with: JSON that parsers accept whatever
// the strings and numbers, the clock and number formats, and the length of
// the rows over time.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

#include "report/JsonWriter.h"
#include "report/MpxTable.h"
#include "report/NumberText.h"

TEST(JsonWriter, WritesWhatParsersRead)
{
    JsonWriter json;
    json.BeginObject();
    json.Key("name \"quoted\"\\").String("tab\there, new\nline, bell\a, é");
    json.Key("numbers").BeginArray().Number(19000.3).Number(-1e-12).Integer(-42).Number(0.0).EndArray();
    json.Key("missing").BeginArray()
        .Number(std::numeric_limits<double>::quiet_NaN())
        .Number(-std::numeric_limits<double>::infinity())
        .Null()
        .EndArray();
    json.Key("empty").BeginObject().EndObject();
    json.Key("none").BeginArray().EndArray();
    json.Key("flag").Boolean(false);
    json.EndObject();

    QJsonParseError error{};
    const QJsonObject parsed = QJsonDocument::fromJson(QByteArray::fromStdString(json.Text()), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.Text();
    EXPECT_EQ(parsed["name \"quoted\"\\"].toString(), QString::fromUtf8("tab\there, new\nline, bell\a, é"));
    const QJsonArray numbers = parsed["numbers"].toArray();
    EXPECT_EQ(numbers[0].toDouble(), 19000.3);
    EXPECT_EQ(numbers[1].toDouble(), -1e-12);
    EXPECT_EQ(numbers[2].toInt(), -42);
    for (const QJsonValue value : parsed["missing"].toArray())
        EXPECT_TRUE(value.isNull());
    EXPECT_TRUE(parsed["empty"].toObject().isEmpty());
    EXPECT_TRUE(parsed["none"].toArray().isEmpty());
    EXPECT_FALSE(parsed["flag"].toBool(true));
}

// A file name need not be UTF-8: every byte outside a well-formed sequence
// becomes U+FFFD, and the document stays readable.
TEST(JsonWriter, TextThatIsNotUtf8)
{
    const struct {
        const char* bytes;
        const char* expected;   // as UTF-8
    } cases[] = {
        {"caf\xe9.wav", "caf\uFFFD.wav"},                       // Latin-1 é
        {"a\x80" "b", "a\uFFFDb"},                             // stray continuation byte
        {"\xc3", "\uFFFD"},                                     // lead byte at the end
        {"\xc0\xaf", "\uFFFD\uFFFD"},                          // overlong '/'
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},               // a surrogate
        {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},    // beyond U+10FFFF
        {"\xf0\x9f\x93\xbb \xc3\xa9", "\U0001F4FB \u00E9"},  // well-formed: kept
    };
    for (const auto& c : cases) {
        JsonWriter json;
        json.BeginObject().Key("file").String(c.bytes).EndObject();
        QJsonParseError error{};
        const QJsonObject parsed = QJsonDocument::fromJson(QByteArray::fromStdString(json.Text()), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << json.Text();
        EXPECT_EQ(parsed["file"].toString(), QString::fromUtf8(c.expected)) << json.Text();
    }
}

TEST(NumberText, SignsAndClock)
{
    using number_text::Clock;
    using number_text::Number;
    using number_text::Signed;
    EXPECT_EQ(Number(-0.0004, 3), "0.000");
    EXPECT_EQ(Number(-1.25, 1), "−1.2");
    EXPECT_EQ(Signed(0.53, 2), "+0.53");
    EXPECT_EQ(Signed(-0.004, 2), "0.00");
    EXPECT_EQ(Clock(0.0), "0:00:00");
    EXPECT_EQ(Clock(3725.4), "1:02:05");
    EXPECT_EQ(Clock(59.9996, 3), "0:01:00.000");
    EXPECT_EQ(Clock(89.0924, 3), "0:01:29.092");
    EXPECT_EQ(Clock(90061.0), "25:01:01");
}

TEST(MpxTable, RowsOverTimeStayWithinThirty)
{
    const struct {
        std::size_t seconds;
        std::size_t row;
    } cases[] = {{1, 1}, {30, 1}, {31, 5}, {150, 5}, {151, 10}, {900, 30}, {3600, 300}, {86400, 3600}, {200000, 7200}};
    for (const auto& c : cases)
        EXPECT_EQ(mpx_table::RowSeconds(c.seconds), c.row) << c.seconds;
}
