// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-encode as a station runs it, on the JACK dummy server of the test
// run: the devices it lists and opens by name, the composite it puts on the
// server's ports (recorded by a JackPeer and decoded by the analysis code's
// stereo receiver), commands on its control channel taking effect in that
// composite, bad commands answered and changing nothing, and the stop
// signals closing the stream.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "EncodeRun.h"
#include "JackPeer.h"
#include "NotifySocket.h"
#include "StreamFormat.h"
#include "receiver/RdsDecoder.h"
#include "measure/StereoDecoder.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr double rate = stream::sampleRate;
constexpr double leftTone = 1000.0, leftAmplitude = 0.5;
constexpr double rightTone = 2500.0, rightAmplitude = 0.25;

std::vector<float> Tone(double frequency, double amplitude, int frames)
{
    std::vector<float> tone(static_cast<std::size_t>(frames));
    for (int n = 0; n < frames; ++n)
        tone[static_cast<std::size_t>(n)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / rate));
    return tone;
}

// One second of the composite on the program's first output port, recorded
// while the left input carries 1 kHz and the right 2.5 kHz, after a few
// blocks for the path to settle. Both output ports must carry it.
std::vector<double> RecordComposite()
{
    JackPeer::Plan plan;
    plan.clientName = "tarnex-encode-test";
    plan.feed = {Tone(leftTone, leftAmplitude, 192), Tone(rightTone, rightAmplitude, 384)};
    plan.loop = true;
    const std::size_t settle = 6 * stream::blockFrames;
    plan.recordFrames = settle + stream::sampleRate;
    JackPeer peer(plan);
    EXPECT_TRUE(peer.WaitRecorded(plan.recordFrames, 20s));
    const std::span<const float> first = peer.Recorded(0), second = peer.Recorded(1);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), second.begin(), second.end()))
        << "both output ports carry the composite";
    return std::vector<double>(first.begin() + static_cast<std::ptrdiff_t>(settle), first.end());
}

// The number after " NAME=" in a STATUS reply.
unsigned long StatusNumber(const std::string& reply, const std::string& name)
{
    const std::size_t at = reply.find(" " + name + "=");
    return at == std::string::npos ? 0 : std::stoul(reply.substr(at + name.size() + 2));
}

// The right input's tone against the left's, as a stereo receiver decodes
// them: the input ratio (0.5) times the pre-emphasis' gain at 2.5 kHz
// against 1 kHz.
double DecodedToneRatio(const StereoDecoder& decoder)
{
    return std::abs(decoder.Decode(rightTone).right) / std::abs(decoder.Decode(leftTone).left);
}

// The analog pre-emphasis |1 + jωτ| at the right tone against the left.
double EmphasisRatio(double tau)
{
    const auto gain = [tau](double f) { return std::abs(std::complex<double>(1.0, 2.0 * std::numbers::pi * f * tau)); };
    return gain(rightTone) / gain(leftTone);
}

// What a receiver decodes of the RDS in four seconds of the program's
// output, with silence on its inputs.
receiver::RdsStation DecodeRds()
{
    JackPeer::Plan plan;
    plan.clientName = "tarnex-encode-rds-peer";
    plan.feedTo = {"", ""};
    plan.recordFrames = 4 * stream::sampleRate;
    JackPeer peer(plan);
    EXPECT_TRUE(peer.WaitRecorded(plan.recordFrames, 20s));
    const std::span<const float> recorded = peer.Recorded(0);
    const std::vector<double> composite(recorded.begin(), recorded.end());
    // Off the server before the long decoding, which would hold up its cycles.
    peer.Close();
    receiver::RdsDecoder decoder(stream::sampleRate);
    decoder.Process(composite);
    return decoder.Report().station;
}

std::string Trailing(std::string text)
{
    return text.erase(text.find_last_not_of(' ') + 1);
}

class LiveEncode : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_THROW(JackPeer::Clients()) << "these tests need a running JACK server named by "
                                                "JACK_DEFAULT_SERVER (and JACK_NO_START_SERVER=1)";
    }
};

TEST_F(LiveEncode, ListsDevicesAndOpensTheOneNamed)
{
    // Two more devices beside the server's own: JACK clients with two ports
    // each way, whose input ports record what a stream opened on them plays.
    const auto probe = [](const char* name) {
        JackPeer::Plan plan;
        plan.clientName = name;
        plan.feedTo = {"", ""};
        plan.recordFrom = {"", ""};
        plan.recordFrames = 30 * stream::blockFrames;
        return std::make_unique<JackPeer>(plan);
    };
    auto alpha = probe("tarnex-probe-alpha");
    auto beta = probe("tarnex-probe-beta");

    EncodeRun listing({"--list-devices"});
    ASSERT_EQ(listing.Exit(10s), 0) << listing.Log();
    const std::string table = listing.Output();
    EXPECT_EQ(listing.Log(), "");
    std::istringstream lines(table);
    std::string heading;
    std::getline(lines, heading);
    EXPECT_EQ(heading, "index   in  out  rates (Hz)                 name");
    std::vector<std::string> rows;
    for (std::string row; std::getline(lines, row);)
        rows.push_back(row);
    ASSERT_EQ(rows.size(), 3u) << table;
    EXPECT_EQ(rows[0], "    0    2    2  192000                     system  (default input and output)");
    // The two probes' names in the listing's order, and their indexes.
    std::vector<std::string> probes;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        probes.push_back(rows[i].substr(rows[i].rfind(' ') + 1));
        EXPECT_TRUE(rows[i].starts_with("    " + std::to_string(i) + "    2    2  192000                     tarnex-probe-"))
            << rows[i];
    }
    std::sort(probes.begin(), probes.end());
    ASSERT_EQ(probes, (std::vector<std::string>{"tarnex-probe-alpha", "tarnex-probe-beta"})) << table;
    std::string betaIndex, choices;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string name = rows[i].substr(rows[i].find_first_not_of(' ', 43));
        const std::string device = name.substr(0, name.find(' '));
        if (device == "tarnex-probe-beta")
            betaIndex = std::to_string(i);
        choices += (i ? ", " : "") + std::to_string(i) + " '" + device + "'";
    }
    const std::string ambiguous = rows[1].ends_with("alpha") ? "'tarnex-probe-alpha', 'tarnex-probe-beta'"
                                                             : "'tarnex-probe-beta', 'tarnex-probe-alpha'";

    const struct {
        std::string device;
        std::string opened;   // the device's name; empty when refused
        std::string error;    // the one error line when refused
    } cases[] = {
        {"system", "system", ""},
        {"tarnex-probe-al", "tarnex-probe-alpha", ""},
        {betaIndex, "tarnex-probe-beta", ""},
        {"tarnex-probe", "",
         "tarnex-encode: ambiguous device name 'tarnex-probe': " + ambiguous +
             " all start with it; give more of the name or the index\n"},
        {"studio", "", "tarnex-encode: no device named 'studio'; the devices are " + choices + "\n"},
        {"7", "", "tarnex-encode: no device with index 7; the devices are " + choices + "\n"},
    };
    for (const auto& c : cases) {
        // Fresh probes, so that each records only this run; the old ones go
        // first, or JACK would give the new ones other names.
        alpha.reset();
        beta.reset();
        alpha = probe("tarnex-probe-alpha");
        beta = probe("tarnex-probe-beta");
        EncodeRun run({"--device", c.device});
        if (c.opened.empty()) {
            EXPECT_EQ(run.Exit(10s), 1) << c.device;
            EXPECT_EQ(run.Log(), c.error) << c.device;
            continue;
        }
        EXPECT_TRUE(run.WaitForLog("on air on '" + c.opened + "', stereo, pre-emphasis 50 µs\n", 10s)) << run.Log();
        // The stream plays into the chosen device only: the pilot, 0.09 of
        // full scale, with the server's silent capture on the inputs.
        JackPeer* chosen = c.opened == "tarnex-probe-alpha" ? alpha.get() : c.opened == "tarnex-probe-beta" ? beta.get() : nullptr;
        if (chosen) {
            ASSERT_TRUE(chosen->WaitRecorded(30 * stream::blockFrames, 20s));
            const std::span<const float> played = chosen->Recorded(0);
            const float peak = std::abs(*std::max_element(played.begin(), played.end(), [](float a, float b) {
                return std::abs(a) < std::abs(b);
            }));
            EXPECT_NEAR(peak, 0.09, 0.005) << c.device;
            JackPeer* other = chosen == alpha.get() ? beta.get() : alpha.get();
            const std::span<const float> silent = other->Recorded(0);
            EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float x) { return x == 0.0f; })) << c.device;
        }
        EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
    }
}

TEST_F(LiveEncode, StereoCompositeAndCommandsTakingEffect)
{
    EncodeRun run({"--device", "sys"}, EncodeRun::controlled);
    ASSERT_TRUE(run.WaitForLog("on air on 'system', stereo, pre-emphasis 50 µs\n", 10s)) << run.Log();

    {
        const std::vector<double> composite = RecordComposite();
        const StereoDecoder decoder(composite, rate);
        EXPECT_NEAR(decoder.PilotFrequency(), stream::pilotFrequency, 0.01);
        EXPECT_NEAR(decoder.Pilot().amplitude, 0.09, 1e-4);
        // The separation the fixed weights allow an ideal receiver: 0.91 of a
        // channel in its own output, 0.01 in the other.
        const double ideal = 20.0 * std::log10(0.91 / 0.01);
        EXPECT_NEAR(decoder.SeparationFromLeft(leftTone), ideal, 0.1);
        EXPECT_NEAR(decoder.SeparationFromRight(rightTone), ideal, 0.1);
        EXPECT_NEAR(DecodedToneRatio(decoder), 0.5 * EmphasisRatio(50e-6), 0.01);
    }

    // Mono through the FIFO: pilot and subcarrier gone.
    run.Tell("STEREO OFF\n");
    ASSERT_TRUE(run.WaitForLog("control FIFO: mono\n", 5s)) << run.Log();
    {
        const std::vector<double> composite = RecordComposite();
        EXPECT_LT(composite::MeasureTone(composite, stream::pilotFrequency, rate).amplitude, 1e-6);
        for (double sideband : {2 * stream::pilotFrequency - leftTone, 2 * stream::pilotFrequency + rightTone})
            EXPECT_LT(composite::MeasureTone(composite, sideband, rate).amplitude, 1e-6) << sideband;
        EXPECT_GT(composite::MeasureTone(composite, leftTone, rate).amplitude, 0.1);
    }

    // Back to stereo and the pre-emphasis changed through the socket.
    EXPECT_EQ(run.Ask({"STEREO ON", "PREEMPHASIS NONE"}),
              (std::vector<std::string>{"OK stereo", "OK pre-emphasis none"}));
    {
        const StereoDecoder decoder(RecordComposite(), rate);
        EXPECT_NEAR(decoder.Pilot().amplitude, 0.09, 1e-4);
        EXPECT_NEAR(DecodedToneRatio(decoder), 0.5, 0.005);
    }
    EXPECT_EQ(run.Ask({"preemphasis=75"}), std::vector<std::string>{"OK pre-emphasis 75 µs"});
    {
        const StereoDecoder decoder(RecordComposite(), rate);
        EXPECT_NEAR(DecodedToneRatio(decoder), 0.5 * EmphasisRatio(75e-6), 0.01);
    }
    const std::vector<std::string> status = run.Ask({"STATUS"});
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].substr(0, 60), "OK state=on-air device=system stereo=on preemphasis=75 left=");
    EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
}

TEST_F(LiveEncode, BadCommandsAreAnsweredAndChangeNothing)
{
    EncodeRun run({}, EncodeRun::controlled);
    ASSERT_TRUE(run.WaitForLog("on air on 'system'", 10s)) << run.Log();

    const struct {
        std::string line;
        std::string reply;
    } cases[] = {
        {"FOO", "ERROR unknown command 'FOO'"},
        {"STEREO", "ERROR STEREO takes ON or OFF, not ''"},
        {"STEREO MAYBE", "ERROR STEREO takes ON or OFF, not 'MAYBE'"},
        {"STEREO ON OFF", "ERROR STEREO takes ON or OFF, not 'ON OFF'"},
        {"PREEMPHASIS 60", "ERROR PREEMPHASIS takes 50, 75 or NONE, not '60'"},
        {"PREEMPHASIS=", "ERROR PREEMPHASIS takes 50, 75 or NONE, not ''"},
        {"STATUS now", "ERROR STATUS takes no value, not 'now'"},
        {"STEREO\x01OFF", "ERROR unknown command 'STEREO\\x01OFF'"},
        {std::string(600, 'x'), "ERROR line longer than 512 bytes"},
        {"PS TARNEX", "ERROR RDS is off; start tarnex-encode with --rds"},
    };
    std::vector<std::string> lines, expected;
    for (const auto& c : cases) {
        lines.push_back(c.line);
        expected.push_back(c.reply);
    }
    // A blank line is no command and gets no answer.
    lines.push_back("");
    lines.push_back("STATUS");
    const std::vector<std::string> replies = run.Ask(lines);
    ASSERT_EQ(replies.size(), expected.size() + 1) << run.Log();
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(replies[i], expected[i]) << i;
    EXPECT_EQ(replies.back().substr(0, 60), "OK state=on-air device=system stereo=on preemphasis=50 left=");
    const unsigned long blocks = StatusNumber(replies.back(), "blocks");

    // On the FIFO the reason goes to the log, STATUS included.
    run.Tell("BOGUS 1\nSTEREO sideways\nSTATUS\n");
    for (const char* logged : {"error: control FIFO: refused 'BOGUS 1': unknown command 'BOGUS'\n",
                               "error: control FIFO: refused 'STEREO sideways': STEREO takes ON or OFF, not "
                               "'sideways'\n",
                               "error: control FIFO: refused 'STATUS': STATUS answers only on the control socket\n"})
        EXPECT_TRUE(run.WaitForLog(logged, 5s)) << run.Log();

    // Still on air, as it was: stereo, 50 µs, blocks going on.
    const StereoDecoder decoder(RecordComposite(), rate);
    EXPECT_NEAR(decoder.Pilot().amplitude, 0.09, 1e-4);
    EXPECT_NEAR(DecodedToneRatio(decoder), 0.5 * EmphasisRatio(50e-6), 0.01);
    const std::vector<std::string> later = run.Ask({"STATUS"});
    ASSERT_EQ(later.size(), 1u);
    EXPECT_GT(StatusNumber(later[0], "blocks"), blocks + 20) << later[0];
    EXPECT_TRUE(std::regex_search(later[0],
                                  std::regex(" blocks=\\d+ overruns=\\d+ underruns=\\d+ recoveries=0 rds=off$")))
        << later[0];

    // The forms a playout script may use: any case, '=', blanks around.
    const struct {
        std::string line;
        std::string reply;
    } accepted[] = {
        {"stereo off", "OK mono"},
        {"  Stereo=On  ", "OK stereo"},
        {"PreEmphasis\tnone\r", "OK pre-emphasis none"},
        {"PREEMPHASIS 50", "OK pre-emphasis 50 µs"},
    };
    for (const auto& c : accepted)
        EXPECT_EQ(run.Ask({c.line}), std::vector<std::string>{c.reply}) << c.line;
    EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();

    // Not on a terminal: whole lines for the journal, each with its UTC time.
    const std::regex journalLine(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z tarnex-encode: [^\r\x1b]+)");
    std::istringstream log(run.Log());
    int logged = 0;
    for (std::string line; std::getline(log, line); ++logged)
        EXPECT_TRUE(std::regex_match(line, journalLine)) << line;
    EXPECT_EQ(logged, 1 + static_cast<int>(std::size(cases)) + 3 + static_cast<int>(std::size(accepted)) + 1)
        << "on air, each refusal and change, the stop:\n" << run.Log();
}

// On a terminal (script(1) gives it one) a status line is redrawn in place
// below the event lines and cleared at the end; --quiet shows nothing.
TEST_F(LiveEncode, StatusLineOnlyOnATerminal)
{
    const fs::path script = "/usr/bin/script";
    if (!fs::exists(script))
        GTEST_SKIP() << "no script(1) to provide a terminal";
    const fs::path dir = fs::temp_directory_path() / ("tarnex-encode-terminal-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "--quiet" : "status line");
        const std::string command = std::string("'") + TARNEX_ENCODE_PATH + "' " + (quiet ? "--quiet" : "") +
                                    " & p=$!; sleep 2; kill -TERM $p; wait $p";
        ChildProcess terminal({script.string(), "-qec", command, "/dev/null"}, dir / "terminal", dir / "stderr");
        const int status = terminal.Wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        std::ifstream file(dir / "terminal");
        std::ostringstream shown;
        shown << file.rdbuf();
        const std::string text = shown.str();
        if (quiet) {
            EXPECT_EQ(text, "");
            continue;
        }
        const std::regex statusLine(R"(\rON AIR  stereo  L \[\.{10}\] 0\.00  R \[\.{10}\] 0\.00  MPX \[#\.{9}\] 0\.09  blocks \d+\x1b\[K)");
        EXPECT_TRUE(std::regex_search(text, statusLine)) << text;
        EXPECT_NE(text.find("tarnex-encode: on air on 'system', stereo, pre-emphasis 50 µs\r\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("\r\x1b[K"), std::string::npos) << "an event line clears the status line first";
        EXPECT_TRUE(text.ends_with("tarnex-encode: SIGTERM: stream closed, stopping\r\n\r\x1b[K") ||
                    text.ends_with("\x1b[K\r\x1b[K"))
            << "the status line is cleared at the end:\n" << text;
    }
    fs::remove_all(dir);
}

TEST_F(LiveEncode, RdsOnAirAndChangedThroughTheChannel)
{
    EncodeRun run({"--rds", "--pi", "C201", "--ps", "TARNEX", "--rt", "Live from the test", "--pty", "10"},
                  EncodeRun::controlled);
    ASSERT_TRUE(run.WaitForLog("on air on 'system', stereo, pre-emphasis 50 µs, RDS\n", 10s)) << run.Log();
    {
        const receiver::RdsStation station = DecodeRds();
        EXPECT_EQ(station.pi, 0xC201);
        EXPECT_EQ(Trailing(station.ps), "TARNEX");
        EXPECT_EQ(station.rt, "Live from the test");
        EXPECT_EQ(station.pty, 10);
        EXPECT_EQ(station.di & 1, 1) << "stereo";
    }

    // A playout system's now-playing, through the FIFO.
    run.Tell("PS NEWS\nRT Artist - Title\n");
    ASSERT_TRUE(run.WaitForLog("control FIFO: RT 'Artist - Title'\n", 5s)) << run.Log();
    // Values the standard does not allow, through the socket: refused with
    // the reason, nothing of them on air.
    const std::vector<std::string> refused = run.Ask({"PS much too long", "PTY 40", "PI C2O1", "RT Ça va"});
    ASSERT_EQ(refused.size(), 4u);
    EXPECT_EQ(refused[0], "ERROR PS: 8 characters at most, not 13");
    EXPECT_EQ(refused[1], "ERROR PTY: must be a number from 0 to 31, not '40'");
    EXPECT_EQ(refused[2], "ERROR PI: must be 4 hex digits, as C201, not 'C2O1'");
    EXPECT_EQ(refused[3], "OK RT 'Ça va'") << "RDS has the letter";
    EXPECT_EQ(run.Ask({"RT Artist - Title"}), std::vector<std::string>{"OK RT 'Artist - Title'"});
    {
        const receiver::RdsStation station = DecodeRds();
        EXPECT_EQ(station.pi, 0xC201);
        EXPECT_EQ(Trailing(station.ps), "NEWS");
        EXPECT_EQ(station.rt, "Artist - Title");
        EXPECT_EQ(station.pty, 10);
    }
    EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
}

TEST_F(LiveEncode, StopSignalsCloseTheStreamAndTheChannel)
{
    const struct {
        int signal;
        std::vector<std::string> options;
        std::string log;   // the last line; empty: nothing at all
    } cases[] = {
        {SIGTERM, {}, "SIGTERM: stream closed, stopping\n"},
        {SIGINT, {"--mono"}, "SIGINT: stream closed, stopping\n"},
        {SIGHUP, {"--quiet"}, ""},
    };
    for (const auto& c : cases) {
        EncodeRun run(c.options, EncodeRun::controlled);
        ASSERT_TRUE(WaitForStreamPorts(true, 10s)) << run.Log();
        ASSERT_TRUE(fs::is_fifo(run.ControlPath()));
        ASSERT_TRUE(fs::is_socket(run.ControlPath() + ".sock"));
        EXPECT_EQ(run.Stop(c.signal), 0) << run.Log();
        EXPECT_TRUE(WaitForStreamPorts(false, 0ms)) << "a port of the stream is left";
        EXPECT_FALSE(fs::exists(fs::symlink_status(run.ControlPath())));
        EXPECT_FALSE(fs::exists(fs::symlink_status(run.ControlPath() + ".sock")));
        const std::string log = run.Log();
        if (c.log.empty())
            EXPECT_EQ(log, "");
        else
            EXPECT_TRUE(log.ends_with(c.log)) << log;
        EXPECT_EQ(run.Output(), "");
    }
}

// Started under nohup, the program takes a hangup for no stop; started with
// its standard error closed, it keeps descriptor 2 free of its own files
// (the stream's, the control channel's), which its journal would write into.
TEST_F(LiveEncode, HangupIgnoredAtStartAndStandardErrorClosed)
{
    EncodeRun run({}, EncodeRun::controlled, "trap '' HUP; exec 2>&-");
    // The control channel is made before the stream is opened.
    ASSERT_TRUE(WaitForStreamPorts(true, 10s));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(run.Pid()) + "/fd/2"), "/dev/null");
    EXPECT_EQ(run.Stop(SIGHUP, 1000ms), -1) << "a hangup ended the program";
    ASSERT_TRUE(run.Running());
    const std::vector<std::string> status = run.Ask({"STATUS"});
    ASSERT_EQ(status.size(), 1u);
    EXPECT_TRUE(status[0].starts_with("OK state=on-air")) << status[0];
    EXPECT_EQ(run.Stop(SIGTERM), 0);
    EXPECT_TRUE(WaitForStreamPorts(false, 0ms)) << "a port of the stream is left";
}

TEST_F(LiveEncode, RefusesAControlPathThatIsNotItsOwn)
{
    const fs::path dir = fs::temp_directory_path() / ("tarnex-encode-refusal-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "playlist").string();
    std::ofstream(path) << "keep me\n";
    EncodeRun run({"--control", path});
    EXPECT_EQ(run.Exit(10s), 1);
    EXPECT_EQ(run.Log(), "tarnex-encode: " + path + ": exists and is not a FIFO; not replaced\n");
    std::ifstream kept(path);
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_TRUE(WaitForStreamPorts(false, 0ms));
    fs::remove_all(dir);
}

// Standard error on a FIFO whose reader stops reading: the journal's writes
// fill it, and the program must go on answering and stopping. The reader
// gets whole stamped lines once it is back.
TEST_F(LiveEncode, AStalledJournalReaderHoldsNothingUp)
{
    const fs::path errors = fs::temp_directory_path() / ("tarnex-encode-errors-" + std::to_string(getpid()));
    fs::remove(errors);
    ASSERT_EQ(mkfifo(errors.c_str(), 0600), 0);
    const int reader = open(errors.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    std::string received;
    const auto read = [&] {
        char bytes[4096];
        for (ssize_t count; (count = ::read(reader, bytes, sizeof bytes)) > 0;)
            received.append(bytes, static_cast<std::size_t>(count));
    };
    EncodeRun run({"--rds", "--pi", "C201"}, EncodeRun::controlled, "exec 2>" + errors.string());
    for (int i = 0; i < 500 && received.find("on air on 'system'") == std::string::npos; ++i) {
        std::this_thread::sleep_for(20ms);
        read();
    }
    ASSERT_NE(received.find("on air on 'system'"), std::string::npos) << received;

    // Lines of many kinds, so that the repeat limit lets enough through to
    // fill the FIFO many times over while nobody reads it.
    const auto flood = [&] {
        for (int round = 0; round < 10; ++round) {
            run.Tell("STEREO OFF\nSTEREO ON\nPREEMPHASIS 75\nPREEMPHASIS 50\nPTY " + std::to_string(round) +
                     "\nTA ON\nTA OFF\nRT " + std::string(60, char('a' + round)) + "\nPS P" +
                     std::to_string(round) + "\nPTYN N" + std::to_string(round) + "\nBAD" + std::to_string(round) +
                     "\n");
            std::this_thread::sleep_for(20ms);
        }
    };
    flood();
    std::this_thread::sleep_for(300ms);
    auto asked = std::chrono::steady_clock::now();
    const std::vector<std::string> status = run.Ask({"STATUS"});
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    ASSERT_EQ(status.size(), 1u) << "STATUS unanswered while standard error is blocked";
    EXPECT_TRUE(status[0].starts_with("OK state=on-air")) << status[0];

    // Back: the queued lines follow, whole and stamped.
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(20ms);
        read();
    }
    static const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z tarnex-encode: .*)");
    std::istringstream lines(received);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line); ++count)
        EXPECT_TRUE(std::regex_match(line, stamped)) << line;
    EXPECT_GT(received.size(), 4096u + 1024u) << "more than the FIFO holds went through";
    EXPECT_NE(received.find("control FIFO: PTYN 'N9'\n"), std::string::npos) << received;

    // Stalled again, a stop still ends the program: within the second the
    // journal waits for its reader at the end.
    flood();
    std::this_thread::sleep_for(300ms);
    asked = std::chrono::steady_clock::now();
    EXPECT_EQ(run.Stop(SIGTERM, 5s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    EXPECT_TRUE(WaitForStreamPorts(false, 0ms)) << "a port of the stream is left";
    close(reader);
    fs::remove(errors);
}

// A flood of control changes writes a few lines a second, and the
// summaries account for every change.
TEST_F(LiveEncode, AFloodOfChangesIsCutDownInTheJournal)
{
    EncodeRun run({"--rds", "--pi", "C201"}, EncodeRun::controlled);
    ASSERT_TRUE(run.WaitForLog("on air on 'system'", 10s)) << run.Log();
    constexpr int changes = 20000;
    std::string lines;
    for (int i = 0; i < changes; ++i)
        lines += "PS " + std::to_string(i) + "\n";
    {
        const int fifo = open(run.ControlPath().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        for (std::string_view rest = lines; !rest.empty();) {
            const ssize_t written = write(fifo, rest.data(), std::min<std::size_t>(rest.size(), 4096));
            ASSERT_GT(written, 0);
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        close(fifo);
    }
    static const std::regex shown("control FIFO: PS '([0-9]+)'");
    static const std::regex summed("journal: left out ([0-9]+) more lines? like this in [0-9.]+ s, the last: "
                                   "control FIFO: PS '([0-9]+)'");
    long accounted = 0, shownLines = 0, summaries = 0;
    std::string last;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (accounted < changes && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        accounted = shownLines = summaries = 0;
        std::istringstream log(run.Log());
        for (std::string line; std::getline(log, line);) {
            std::smatch match;
            const std::string text = line.substr(std::min(line.size(), line.find(": ") + 2));
            if (std::regex_search(text, match, summed)) {
                accounted += std::stol(match[1]);
                ++summaries;
                last = match[2];
            } else if (std::regex_search(text, match, shown)) {
                ++accounted;
                ++shownLines;
                last = match[1];
            }
        }
    }
    EXPECT_EQ(accounted, changes) << "every change shown or counted";
    EXPECT_EQ(last, std::to_string(changes - 1)) << "the last change is the last one told";
    EXPECT_LT(run.Log().size(), 64u * 1024) << "a few lines a second";
    EXPECT_GE(summaries, 1);
    EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
}

// Under a service manager: READY=1 once on air, the state in STATUS=, and
// the watchdog's pings at half its interval while the main loop turns; a
// main loop made to stall (the test hook) stops them.
TEST_F(LiveEncode, TellsTheServiceManagerItIsReadyHowItIsAndThatItLives)
{
    using Clock = std::chrono::steady_clock;
    NotifySocket notify;
    constexpr auto watchdog = 400ms;
    EncodeRun run({}, EncodeRun::controlled,
                  "export NOTIFY_SOCKET=" + notify.Path() + " WATCHDOG_USEC=" +
                      std::to_string(std::chrono::microseconds(watchdog).count()) +
                      " TARNEX_TEST_STALL_MAIN_LOOP=2.5,1.5");
    ASSERT_TRUE(notify.WaitFor("READY=1", 10s)) << run.Log();
    EXPECT_NE(run.Log().find("on air on 'system'"), std::string::npos) << "ready once on air";
    const Clock::time_point ready = notify.Messages().back().at;
    notify.Collect(5500ms);
    EXPECT_EQ(run.Ask({"STEREO OFF"}), std::vector<std::string>{"OK mono"});
    notify.Collect(1500ms);
    EXPECT_EQ(run.Stop(SIGTERM), 0) << run.Log();
    notify.Collect(300ms);

    std::vector<Clock::time_point> pings;
    std::vector<std::string> states;
    int readies = 0;
    for (const NotifySocket::Message& message : notify.Messages()) {
        if (message.text == "WATCHDOG=1" && message.at >= ready)
            pings.push_back(message.at);
        else if (message.text.starts_with("STATUS="))
            states.push_back(message.text.substr(7));
        else if (message.text == "READY=1")
            ++readies;
    }
    EXPECT_EQ(readies, 1);
    ASSERT_GE(pings.size(), 20u);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < pings.size(); ++i)
        gaps.push_back(std::chrono::duration<double>(pings[i] - pings[i - 1]).count());
    const auto longest = std::max_element(gaps.begin(), gaps.end());
    EXPECT_NEAR(*longest, 1.5, 0.3) << "the stall stops the pings";
    const double stallStart = std::chrono::duration<double>(pings[std::size_t(longest - gaps.begin())] - ready).count();
    EXPECT_NEAR(stallStart, 2.5, 0.4);
    EXPECT_GE(gaps.end() - longest, 10) << "the pings resume after the stall";
    gaps.erase(longest);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], 0.2, 0.03) << "half the watchdog's interval";
    EXPECT_LT(gaps.back(), 0.3);
    EXPECT_EQ(states, (std::vector<std::string>{"on air on 'system', stereo, pre-emphasis 50 µs",
                                                "on air on 'system', mono, pre-emphasis 50 µs", "stopping"}));
}

}
