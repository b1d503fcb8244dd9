// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-measure as users run it, in a process of its own: refusals of bad
// files and command lines, the report on synthetic files and on
// tarnex-render's output, in the table, as JSON and as a picture.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <QColor>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Composite.h"
#include "RdsTestSignal.h"
#include "report/MpxPlot.h"
#include "analyzer/QualityReport.h"
#include "measure/WaveFile.h"

namespace {

// Runs the measuring program as a child process on sound files that each test makes for itself,
// then checks its exit status, its text, its JSON and its pictures. A test writes samples with
// Write, passes the path it gets back to Measure, Json or RunProgram, and examines the Result,
// whose strings stay valid after a later run. Both output streams are captured as files under
// root, the directory SetUp makes, so paths mean something only once SetUp has succeeded. Expected
// figures come from the signal that was synthesized, from constants shared with the program, or
// from reading the same file back.
struct Result {
    int status;
    std::string output;
    std::string errors;

    // The status is in the form wait() gives, not the exit code itself: on Linux, exit code 2
    // arrives as 512. WIFEXITED comes first so that a child killed by a signal matches no code at
    // all.
    bool Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

class MeasureProgram : public ::testing::Test {
protected:
    // mkdtemp creates the directory and fills in the six X's in place, which is why it needs a
    // writable string. If it fails, the fatal assertion returns before root is set; googletest
    // then skips the test body but still calls TearDown, which finds an empty path and removes
    // nothing.
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnex-measure-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    // Takes everything the test and its child processes left in the directory, also after a failed
    // assertion.
    void TearDown() override { std::filesystem::remove_all(root); }

    // Only forms the path and creates nothing, so it serves equally for files that are meant to be
    // missing.
    std::string File(const std::string& name) const { return (root / name).string(); }

    // The first element of the command is the program. The names "stdout" and "stderr" in root are
    // taken by the captured streams, so a test must not use them for files of its own.
    Result RunProgram(std::vector<std::string> command) const
    {
        ChildProcess child(command, root / "stdout", root / "stderr");
        // The wait comes before the reads: until the child has ended, the two files may hold only
        // part of what it prints.
        const int status = child.Wait();
        return {status, Read(root / "stdout"), Read(root / "stderr")};
    }
    Result Measure(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> command{TARNEX_MEASURE_PATH};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return RunProgram(command);
    }
    // Measures with --json put first and returns the top-level object. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value; if the run or the parse
    // fails, the test goes on with an empty object and its later lookups find nothing.
    QJsonObject Json(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> withJson{"--json"};
        withJson.insert(withJson.end(), arguments.begin(), arguments.end());
        const Result result = Measure(withJson);
        EXPECT_TRUE(result.Exited(0)) << result.errors;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result.output), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        return document.object();
    }

    // A float WAV of the given channels, interleaved.
    std::string Write(const std::string& name, int rate, int channels, const std::vector<double>& samples) const
    {
        // Samples are stored as floats, so a level is not rounded to integer steps and tolerances
        // as tight as 0.001 % can hold.
        WaveFile{rate, channels, samples}.Write(File(name), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // Returning the path lets the call stand directly inside another one, as Read(Write(...))
        // does below.
        return File(name);
    }

    // Reads the bytes unchanged into one string. A file that cannot be opened gives an empty
    // string, not an error.
    static std::string Read(const std::filesystem::path& path)
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path root;
};

// One line on standard error naming the program, nothing on standard output.
void ExpectOneLineError(const Result& result, int code, const std::string& says)
{
    EXPECT_TRUE(result.Exited(code)) << result.status << ": " << result.errors;
    EXPECT_TRUE(result.output.empty()) << result.output;
    EXPECT_TRUE(result.errors.starts_with("tarnex-measure: ")) << result.errors;
    // The expected words may stand anywhere in the message, so a case can give just the telling
    // part of it.
    EXPECT_NE(result.errors.find(says), std::string::npos) << result.errors;
    // Code 2 is left out because a usage error adds a second line, the hint to try --help.
    if (code == 1) {
        EXPECT_EQ(std::ranges::count(result.errors, '\n'), 1) << result.errors;
    }
}

// Reads any numeric field, the kHz ones too. A missing or null value becomes NaN, which fails
// every EXPECT_NEAR; the usual default of 0 could pass for a real reading where the expected
// figure is near zero.
double Percent(const QJsonObject& object, const char* key)
{
    return object[key].toDouble(std::numeric_limits<double>::quiet_NaN());
}

}

TEST_F(MeasureProgram, RefusesWhatIsNotAComposite)
{
    {
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before the program runs.
        std::ofstream(File("notes.txt")) << "not a sound at all, just words\n";
        std::ofstream(File("empty.wav"));
    }
    std::filesystem::create_directory(File("folder"));
    // A valid header followed by no frames, unlike empty.wav, which has no bytes at all.
    Write("silent.wav", 192000, 1, {});
    Write("speech.wav", 48000, 1, std::vector<double>(48000, 0.1));
    // Interleaved: 2 × 19200 values are 19200 frames, 0.1 s in two channels.
    Write("stereo.wav", 192000, 2, std::vector<double>(2 * 19200, 0.1));
    // Headers whose rate libsndfile's int cannot be: the field after the
    // channel count of the format chunk, which comes first.
    for (const std::uint32_t rate : {0u, 4294967295u}) {
        // Starts from a valid file so that the rate is the one thing wrong with it. The field is
        // at byte 24: 12 bytes of RIFF header, 8 of chunk header, 2 of format tag and 2 of channel
        // count.
        std::string bytes = Read(Write("rate.wav", 192000, 1, std::vector<double>(1000, 0.1)));
        // WAV fields are little-endian, so the lowest byte goes first; 4294967295 puts 0xFF in all
        // four.
        for (int i = 0; i < 4; ++i)
            bytes[24 + static_cast<std::size_t>(i)] = static_cast<char>(rate >> (8 * i));
        std::ofstream(File("rate" + std::to_string(rate) + ".wav"), std::ios::binary) << bytes;
    }

    // The messages are std::string because several are built from the path in the temporary
    // directory, which differs from run to run.
    const struct {
        std::vector<std::string> arguments;
        std::string says;
    } cases[] = {
        {{File("notes.txt")}, "is not an audio file that libsndfile reads"},
        {{File("empty.wav")}, "empty.wav is empty"},
        {{File("silent.wav")}, "silent.wav holds no samples"},
        {{File("speech.wav")}, "is at 48000 samples/s; a composite needs at least 128000"},
        {{File("rate0.wav")}, File("rate0.wav") + " has a sample rate of 0 Hz in its header; only 128000 to "
                                                  "2147483647 Hz can be measured"},
        {{File("rate4294967295.wav")}, File("rate4294967295.wav") + " has a sample rate of 4294967295 Hz in its "
                                                                    "header; only 128000 to 2147483647 Hz can be "
                                                                    "measured"},
        {{File("missing.wav")}, "cannot open " + File("missing.wav") + ": No such file or directory"},
        {{File("folder")}, "Is a directory"},
        {{"--channel", "3", File("stereo.wav")}, "has 2 channels; there is no channel 3"},
    };
    for (const auto& c : cases)
        ExpectOneLineError(Measure(c.arguments), 1, c.says);
}

TEST_F(MeasureProgram, UsageErrorsAndHelp)
{
    // A well-formed file at an accepted rate, so that a refusal below is about the command line
    // and not about the recording.
    const std::string file = Write("x.wav", 192000, 1, std::vector<double>(19200));
    // "-75" follows its option as a separate argument and must be taken as its value, not as an
    // unknown option. With "--plot" alone the file is missing as well, yet the missing value is
    // what gets reported.
    const struct {
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {{}, "expected one FILE, got 0"},
        {{file, file}, "expected one FILE, got 2"},
        {{"--channel", "0", file}, "--channel counts from 1"},
        {{"--channel", "two", file}, "invalid value 'two' for --channel"},
        {{"--full-scale-khz", "-75", file}, "--full-scale-khz needs a positive deviation"},
        {{"--full-scale-khz=nan", file}, "--full-scale-khz needs a positive deviation"},
        {{"--plot", File("x.jpg"), file}, "--plot writes FILE.png or FILE.svg"},
        {{"--json=yes", file}, "option --json takes no value"},
        {{"--plot"}, "option --plot needs a value"},
        {{"--loud", file}, "unknown option --loud"},
    };
    for (const auto& c : cases) {
        const Result result = Measure(c.arguments);
        ExpectOneLineError(result, 2, c.says);
        EXPECT_NE(result.errors.find("Try 'tarnex-measure --help'."), std::string::npos);
    }

    // --help itself is held to the manual by the test manual_tarnex-measure.
    const Result help = Measure({"--help", file});
    // The file after --help is not measured: the output opens with the usage text and the run
    // counts as a success.
    EXPECT_TRUE(help.Exited(0));
    EXPECT_TRUE(help.output.starts_with("Usage:")) << help.output;
}

// A composite in the second of three channels at 176400 samples/s, with a
// pilot off nominal and a full-scale convention of ±150 kHz.
TEST_F(MeasureProgram, ChannelRateAndFullScale)
{
    const Composite composite{.rate = 176400.0, .seconds = 2.0, .pilotFrequency = 19000.6,
                              .left = {{1000.0, 0.2}}};
    const std::vector<double> mpx = composite.Samples();
    // Starts as zeros, and the loop leaves index 0 of each frame alone, so the first channel stays
    // silent.
    std::vector<double> samples(3 * mpx.size());
    for (std::size_t n = 0; n < mpx.size(); ++n) {
        // Offset 1 in the frame is what --channel 2 selects, since that option counts from 1. The
        // third channel gets a plain sine of about 281 Hz, so reading the wrong channel would find
        // no pilot.
        samples[3 * n + 1] = mpx[n];
        samples[3 * n + 2] = 0.5 * std::sin(0.01 * static_cast<double>(n));
    }
    const std::string file = Write("three.wav", 176400, 3, samples);

    const QJsonObject report = Json({"--channel", "2", "--full-scale-khz=150", file});
    EXPECT_EQ(report["schema"].toString(), "tarnex-measure/1");
    EXPECT_EQ(report["channels"].toInt(), 3);
    EXPECT_EQ(report["channel"].toInt(), 2);
    EXPECT_EQ(report["rate_hz"].toDouble(), 176400.0);
    // Counts the samples of one channel; the file holds three times as many values.
    EXPECT_EQ(report["samples"].toInteger(), static_cast<qint64>(mpx.size()));
    const QJsonObject pilot = report["pilot"].toObject();
    EXPECT_TRUE(pilot["present"].toBool());
    // The tolerance is far smaller than the 0.6 Hz offset, so an analyzer that merely reported the
    // nominal 19000 Hz would fail.
    EXPECT_NEAR(pilot["frequency_hz"].toDouble(), 19000.6, 0.02);
    EXPECT_NEAR(Percent(pilot, "level_percent"), 9.0, 0.001);
    // 9 % of the 150 kHz given as full scale; with 75 kHz it would be 6.75.
    EXPECT_NEAR(Percent(pilot, "level_khz"), 13.5, 0.001);

    // The first channel is silent: no pilot, and null where figures do not exist.
    const QJsonObject silent = Json({file});
    EXPECT_FALSE(silent["pilot"].toObject()["present"].toBool());
    // isNull holds for a JSON null but not for an absent key, so the field has to be there even
    // without a pilot.
    EXPECT_TRUE(silent["pilot"].toObject()["frequency_hz"].isNull());
    EXPECT_FALSE(silent["stereo"].toObject()["demodulated"].toBool());
}

// tarnex's own render of a tone in the left channel, 10.5 s: the analyzer
// finds what the encoder is built to make.
TEST_F(MeasureProgram, OnARender)
{
    const int inputRate = 48000;
    // 10.5 s × 48000 is 504000 frames, twice that many values.
    std::vector<double> input(2 * static_cast<std::size_t>(10.5 * inputRate));
    // k counts frames. Only the even indices, the left channel, are filled; the right one stays at
    // zero.
    for (std::size_t k = 0; 2 * k < input.size(); ++k)
        input[2 * k] = 0.1 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(k) / inputRate);
    const std::string source = Write("tone.wav", inputRate, 2, input);
    const Result render = RunProgram({TARNEX_RENDER_PATH, "--quiet", source, File("tone-mpx.wav")});
    ASSERT_TRUE(render.Exited(0)) << render.errors;

    const QJsonObject report = Json({File("tone-mpx.wav")});
    const QJsonObject pilot = report["pilot"].toObject();
    EXPECT_NEAR(pilot["frequency_hz"].toDouble(), 19000.0, 0.01);
    EXPECT_NEAR(Percent(pilot, "level_percent"), 9.0, 0.001);
    EXPECT_NEAR(pilot["subcarrier_phase_degrees"].toDouble(), 0.0, 0.01);
    EXPECT_LT(pilot["residual_carrier_db"].toDouble(), -80.0);

    const QJsonArray separations = report["stereo"].toObject()["separations"].toArray();
    // Only the left channel carries a tone, so there is one direction to measure. The assertion is
    // fatal because the next line takes element 0.
    ASSERT_EQ(separations.size(), 1);
    const QJsonObject separation = separations[0].toObject();
    EXPECT_EQ(separation["from"].toString(), "L");
    EXPECT_NEAR(separation["frequency_hz"].toDouble(), 1000.0, 1.0);
    // The limit comes from the analyzer's own function; the table further down pins the measured
    // figure to 39.18 dB.
    EXPECT_NEAR(separation["separation_db"].toDouble(), QualityReport::WeightLimitedSeparation(), 0.1);

    // The peak is the largest sample the file holds.
    const WaveFile rendered = WaveFile::Read(File("tone-mpx.wav"));
    // The projection compares magnitudes, but the iterator leads to the sample with its sign,
    // hence the outer fabs: for 0.3 and −0.5 it finds −0.5, a peak of 50 %.
    const double peak = std::fabs(*std::ranges::max_element(rendered.samples, {}, [](double x) { return std::fabs(x); }));
    const QJsonObject deviation = report["deviation"].toObject();
    EXPECT_NEAR(Percent(deviation, "peak_percent"), 100.0 * peak, 1e-9);
    // The last second counts although it is only half filled: 10.5 s gives 10 whole entries and
    // one more.
    EXPECT_EQ(deviation["seconds"].toArray().size(), 11);

    const QJsonObject power = report["mpx_power"].toObject();
    // The power is taken over 60 s windows and 10.5 s fills none, so the maximum is null instead
    // of a figure from a shorter stretch.
    EXPECT_FALSE(power["complete"].toBool());
    EXPECT_TRUE(power["maximum_dbr"].isNull());
    EXPECT_FALSE(report["rds"].toObject()["carrier_present"].toBool());

    // The table says the same for people.
    const Result table = Measure({File("tone-mpx.wav")});
    ASSERT_TRUE(table.Exited(0)) << table.errors;
    // The run of spaces is part of the text searched for, so this also holds the table's column
    // width.
    EXPECT_NE(table.output.find("Frequency                   19000.00 Hz"), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("Separation L → R            39.18 dB at 1000 Hz"), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("the file is shorter than 60 s"), std::string::npos) << table.output;

    // From a pipe, where the length is not known in advance, the same.
    const Result piped = RunProgram({"/bin/sh", "-c", "cat \"$1\" | exec \"$0\" --json /dev/stdin", TARNEX_MEASURE_PATH,
                                     File("tone-mpx.wav")});
    // The script gets the program as $0 and the file as $1, so neither path has to be escaped
    // inside it. A pipeline's status is that of its last command, here the analyzer.
    ASSERT_TRUE(piped.Exited(0)) << piped.errors;
    const QJsonObject fromPipe = QJsonDocument::fromJson(QByteArray::fromStdString(piped.output)).object();
    // Exact equality, with no tolerance: the same samples have to give the same number whichever
    // way they arrive.
    EXPECT_EQ(fromPipe["pilot"].toObject()["frequency_hz"].toDouble(), pilot["frequency_hz"].toDouble());
}

// "-" is standard input, redirected from a file or on a pipe, as for
// tarnex-render; the report names it so and says what the file's says.
TEST_F(MeasureProgram, StandardInputAsDash)
{
    const Composite composite{.seconds = 2.0, .left = {{1000.0, 0.2}}};
    const std::string file = Write("mpx.wav", 192000, 1, composite.Samples());
    const QJsonObject named = Json({file});
    // A redirected file can be sought in and a pipe cannot, so the two forms offer the program
    // different kinds of standard input.
    for (const char* shell : {"exec \"$0\" --json - < \"$1\"", "cat \"$1\" | exec \"$0\" --json -"}) {
        SCOPED_TRACE(shell);
        const Result result = RunProgram({"/bin/sh", "-c", shell, TARNEX_MEASURE_PATH, file});
        ASSERT_TRUE(result.Exited(0)) << result.errors;
        QJsonObject report = QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).object();
        EXPECT_EQ(report["file"].toString(), "standard input");
        // The name is the one field allowed to differ. Once it is replaced, the comparison of
        // whole objects covers every other field, including ones added later.
        report["file"] = named["file"];
        EXPECT_EQ(report, named);
    }
}

TEST_F(MeasureProgram, Pictures)
{
    const Composite composite{.seconds = 3.0, .left = {{1000.0, 0.2}}};
    const std::string file = Write("mpx.wav", 192000, 1, composite.Samples());

    const Result png = Measure({"--plot", File("mpx.png"), file});
    ASSERT_TRUE(png.Exited(0)) << png.errors;
    // Writing a picture adds no message on standard error, and the table still goes to standard
    // output.
    EXPECT_TRUE(png.errors.empty()) << png.errors;
    EXPECT_NE(png.output.find("Pilot"), std::string::npos);
    const QImage image(QString::fromStdString(File("mpx.png")));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), MpxPlot::width);
    EXPECT_EQ(image.height(), MpxPlot::height);
    // The pilot, 9 % = −20.9 dB, peaks where the axes say: trace pixels
    // within 2.5 dB below that, none 5 dB above it.
    const auto traced = [&](double frequency, double high, double low) {
        // Pixel rows count downwards, so the higher level has the smaller y and the scan runs from
        // high to low.
        const QPointF top = MpxPlot::SpectrumPoint(frequency, high), bottom = MpxPlot::SpectrumPoint(frequency, low);
        // Two columns to either side allow for rounding when the frequency is turned into a pixel.
        for (int x = static_cast<int>(top.x()) - 2; x <= static_cast<int>(top.x()) + 2; ++x) {
            for (int y = static_cast<int>(top.y()); y <= static_cast<int>(bottom.y()); ++y) {
                const QColor c = image.pixelColor(x, y);
                // Asks for blue well above red, which white and grey never meet since their
                // channels are equal; a background or grid in such tones is not taken for the
                // trace.
                if (c.blue() > 110 && c.blue() > c.red() + 60)
                    return true;
            }
        }
        return false;
    };
    const double pilot = 20.0 * std::log10(weight::pilot);
    EXPECT_TRUE(traced(19000.0, pilot, pilot - 2.5));
    // From 15 down to 5 dB above the pilot there must be no trace, which shows that the check
    // above did not succeed on something painted all over the column.
    EXPECT_FALSE(traced(19000.0, pilot + 15.0, pilot + 5.0));
    // The tone's line in L+R is expected at weight::sum times its amplitude of 0.2.
    const double tone = 20.0 * std::log10(weight::sum * 0.2);
    EXPECT_TRUE(traced(1000.0, tone, tone - 2.5));

    const Result svg = Measure({"--plot", File("mpx.svg"), "--json", file});
    ASSERT_TRUE(svg.Exited(0)) << svg.errors;
    // With --plot and --json together, standard output must still parse as one JSON document, with
    // no stray line about the picture.
    EXPECT_FALSE(QJsonDocument::fromJson(QByteArray::fromStdString(svg.output)).isNull());
    QFile drawing(QString::fromStdString(File("mpx.svg")));
    ASSERT_TRUE(drawing.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&drawing);
    QStringList texts;
    bool svgRoot = false;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QStringLiteral("svg"))
            svgRoot = true;
        // Looks at the same token as the test above, since readNext is called once per turn. Each
        // text is kept whole, so a label below must match a complete text node, not a part of one.
        if (xml.isCharacters())
            texts << xml.text().toString().trimmed();
    }
    // Malformed XML also makes atEnd true, so only this check tells an error from a proper end.
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(svgRoot);
    // The minus in "L−R" is not the ASCII hyphen, so the labels have to be decoded as UTF-8 before
    // they are compared.
    for (const char* label : {"frequency (kHz)", "deviation (kHz)", "L+R", "L−R", "RDS", "19 kHz pilot", "57 kHz"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(label))) << label;
}

TEST_F(MeasureProgram, PictureThatCannotBeWritten)
{
    const Composite composite{.seconds = 0.5};
    const std::string file = Write("mpx.wav", 192000, 1, composite.Samples());
    const auto before = std::filesystem::file_size(file);

    // The directory "nowhere" does not exist, so the picture has no place to go.
    ExpectOneLineError(Measure({"--plot", File("nowhere/mpx.png"), file}), 1, "cannot write " + File("nowhere/mpx.png"));
    // Under another name the recording itself: refused, and left alone.
    std::filesystem::create_hard_link(file, File("same.png"));
    // A hard link has a path of its own but shares the recording's data, so comparing names would
    // not reveal that they are the same file.
    ExpectOneLineError(Measure({"--plot", File("same.png"), file}), 1, "would replace the recording");
    EXPECT_EQ(std::filesystem::file_size(file), before);
}

// RDS in the report: the station as the decoder read it, in the JSON and in
// the table.
TEST_F(MeasureProgram, RdsReport)
{
    // Programme identification, programme type and the traffic flag, found again below as pi C201,
    // pty 5 and tp false.
    const rdstest::Station station{0xC201, 5, false};
    std::vector<rdstest::Group> groups;
    // Each round carries the whole name and the whole text, so the decoder gets three chances at
    // every segment.
    for (int round = 0; round < 3; ++round) {
        // DI: stereo and dynamic PTY on, the two between off.
        for (const auto& part : {rdstest::PsGroups(station, "RADIO 1 ", {.di = 0b1001}),
                                 rdstest::RtGroups(station, "Now: a test", true)})
            groups.insert(groups.end(), part.begin(), part.end());
    }
    const std::string file =
        Write("rds.wav", 192000, 1, rdstest::Modulate(rdstest::Bits(groups), rdstest::Modulation{}).samples);

    const QJsonObject rds = Json({file})["rds"].toObject();
    EXPECT_TRUE(rds["carrier_present"].toBool());
    EXPECT_EQ(rds["pi"].toInt(), 0xC201);
    EXPECT_EQ(rds["pi_hex"].toString(), "C201");
    EXPECT_EQ(rds["ps"].toString(), "RADIO 1 ");
    EXPECT_EQ(rds["rt"].toString(), "Now: a test");
    EXPECT_TRUE(rds["rt_flag_b"].toBool());
    EXPECT_EQ(rds["pty"].toInt(), 5);
    // The default is the opposite of what is expected, so a missing key fails. The −1.0 for the
    // error rate does the same, where a plain 0 would pass unnoticed.
    EXPECT_FALSE(rds["tp"].toBool(true));
    EXPECT_EQ(rds["di"].toInt(), 0b1001);
    EXPECT_EQ(rds["blocks"].toObject()["error_rate"].toDouble(-1.0), 0.0);
    EXPECT_GT(rds["groups"].toObject()["0A"].toInt(), 0);
    EXPECT_GT(rds["groups"].toObject()["2A"].toInt(), 0);

    const Result table = Measure({file});
    ASSERT_TRUE(table.Exited(0)) << table.errors;
    // The indentation and line ends make these whole lines of the table; the last is left open
    // because the number of blocks follows it.
    for (const char* line : {"  PI                          C201\n", "  PS                          \"RADIO 1 \"\n",
                             "  RadioText                   \"Now: a test\" (B)\n",
                             "  DI                          stereo yes, artificial head no, compressed no, dynamic PTY yes\n",
                             "  Block error rate            0.00 % of "})
        EXPECT_NE(table.output.find(line), std::string::npos) << line << table.output;
}

// tarnex's own RDS, rendered by tarnex-render and read back by the
// analyzer: the station as set, without a block error, at the level asked
// for, locked to the pilot.
TEST_F(MeasureProgram, RdsOfARender)
{
    const int inputRate = 48000;
    std::vector<double> input(2 * static_cast<std::size_t>(3 * inputRate));
    // The odd indices are the right channel, the reverse of the render test above, so the
    // separation must come from "R".
    for (std::size_t k = 0; 2 * k < input.size(); ++k)
        input[2 * k + 1] = 0.1 * std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(k) / inputRate);
    const std::string source = Write("tone.wav", inputRate, 2, input);
    const Result render = RunProgram({TARNEX_RENDER_PATH, "--quiet", "--rds", "--pi", "C201", "--ps", "TARNEX",
                                      "--rt", "Measured by tarnex-measure", "--pty", "10", "--tp", "--rds-level",
                                      "3", source, File("rds-mpx.wav")});
    ASSERT_TRUE(render.Exited(0)) << render.errors;

    const QJsonObject report = Json({File("rds-mpx.wav")});
    const QJsonObject rds = report["rds"].toObject();
    EXPECT_TRUE(rds["carrier_present"].toBool());
    EXPECT_EQ(rds["pi_hex"].toString(), "C201");
    // The name always has eight characters, so the six given come back padded with two spaces.
    EXPECT_EQ(rds["ps"].toString(), "TARNEX  ");
    EXPECT_EQ(rds["rt"].toString(), "Measured by tarnex-measure");
    EXPECT_EQ(rds["pty"].toInt(), 10);
    EXPECT_TRUE(rds["tp"].toBool());
    EXPECT_EQ(rds["blocks"].toObject()["error_rate"].toDouble(-1.0), 0.0);
    // Allows 2.85 to 3.15 %, a twentieth of the level asked for either way.
    EXPECT_NEAR(rds["level_peak_percent"].toDouble(), 3.0, 0.15);
    EXPECT_NEAR(rds["carrier_phase_degrees"].toDouble(), 0.0, 1.0);
    // The rest of the composite as before: the pilot where it belongs, the
    // tone in the right channel.
    EXPECT_NEAR(report["pilot"].toObject()["frequency_hz"].toDouble(), 19000.0, 0.1);
    const QJsonArray separations = report["stereo"].toObject()["separations"].toArray();
    ASSERT_EQ(separations.size(), 1);
    EXPECT_EQ(separations[0].toObject()["from"].toString(), "R");
}

// The MPX power's trace over time: 30 s of a 1 kHz sine at +3 dBr, then
// 45 s at −6 dBr. The windows starting at 0, 5, 10 and 15 s hold
// (30 − s)·2 + (30 + s)·0.25 of 60 s at 0 dBr: +0.51, −0.09, −0.79 and
// −1.63 dBr, shown in the table's rows ending at 1:00 … 1:15 (the first
// marked over the limit) and in the picture's legend.
TEST_F(MeasureProgram, PowerTraceOverTime)
{
    // The peak of a sine that deviates by 19 kHz, with a sample of 1.0 standing for 75 kHz; such a
    // sine has a power of 0 dBr.
    const double zeroDbr = 19.0 / 75.0;
    std::vector<double> samples(75 * 192000);
    for (std::size_t k = 0; k < samples.size(); ++k) {
        // Power goes with the square of the amplitude: √2 doubles it, +3 dB, and one half quarters
        // it, −6 dB. The first window thus averages (30·2 + 30·0.25) / 60 = 1.125, which is +0.51
        // dBr.
        const double amplitude = k < 30 * 192000 ? zeroDbr * std::sqrt(2.0) : zeroDbr / 2.0;
        samples[k] = amplitude * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(k) / 192000.0);
    }
    const std::string file = Write("steps.wav", 192000, 1, samples);
    const Result table = Measure({"--plot", File("steps.svg"), file});
    ASSERT_TRUE(table.Exited(0)) << table.errors;
    // The row ending at 0:00:55 shows "-" because no 60 s window has ended by then; the first one
    // ends at 0:01:00.
    const struct {
        const char* row;     // its first two columns
        const char* trace;   // how it ends
    } rows[] = {
        {"0:00:50     0:00:55     ", "dBr     -"},
        {"0:00:55     0:01:00     ", "+0.51 dBr   over the limit"},
        {"0:01:00     0:01:05     ", "dBr     −0.09 dBr"},
        {"0:01:05     0:01:10     ", "dBr     −0.79 dBr"},
        {"0:01:10     0:01:15     ", "dBr     −1.63 dBr"},
    };
    for (const auto& r : rows) {
        const std::size_t at = table.output.find(r.row);
        // Has to be fatal: substr throws when its start is npos.
        ASSERT_NE(at, std::string::npos) << r.row << "\n" << table.output;
        // Cuts the line off before its newline, so that ends_with compares against the last
        // printed column.
        const std::string line = table.output.substr(at, table.output.find('\n', at) - at);
        EXPECT_TRUE(line.ends_with(r.trace)) << line;
    }

    QFile drawing(QString::fromStdString(File("steps.svg")));
    ASSERT_TRUE(drawing.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&drawing);
    QStringList texts;
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::Characters)
            texts << xml.text().toString().trimmed();
    }
    // The legend names the highest window by where it starts, 0:00:00, although the trace places
    // it at its end.
    for (const char* label : {"MPX power over time", "power (dBr)", "60 s window, at its end: highest +0.51 dBr from 0:00:00",
                              "limit 0 dBr"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(label))) << label;
}
