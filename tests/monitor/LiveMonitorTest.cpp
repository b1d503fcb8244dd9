// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-measure --jack as users run it, on a JACK dummy server of the
// test's own (JackServer), watching a composite that a client of the test
// plays: each alarm raised within its stated time when the test breaks the
// property on air and cleared when it returns, the server stopped and
// started under it, --fail-on's exit status, the alarm command, JSON
// lines that parse; and, at the studio, the encoder's own output watched.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "EncodeRun.h"
#include "FeedClient.h"
#include "JackServer.h"
#include "MonitorSignal.h"
#include "monitor/MonitorAlarms.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Read(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// tarnex-measure in a process of its own; its journal (standard error) is
// searched from a mark on, so that each wait looks at what came after it.
class MonitorRun {
public:
    explicit MonitorRun(std::vector<std::string> options)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnex-monitor-test-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no scratch directory");
        dir = pattern;
        options.insert(options.begin(), TARNEX_MEASURE_PATH);
        process = std::make_unique<ChildProcess>(options, dir / "out", dir / "err");
    }
    ~MonitorRun()
    {
        process.reset();
        std::filesystem::remove_all(dir);
    }

    std::string Journal() const { return Read(dir / "err"); }
    std::string Output() const { return Read(dir / "out"); }
    const std::filesystem::path& Dir() const { return dir; }
    void Mark() { mark = Journal().size(); }
    // Waits until the journal holds `text` after the mark; false on timeout.
    bool WaitFor(std::string_view text, Clock::duration limit) const
    {
        const auto deadline = Clock::now() + limit;
        while (Journal().find(text, mark) == std::string::npos) {
            if (Clock::now() > deadline || !process->Running())
                return Journal().find(text, mark) != std::string::npos;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    // What was raised after the mark, by name.
    std::vector<std::string> RaisedSinceMark() const
    {
        std::vector<std::string> names;
        const std::string journal = Journal();
        for (const std::string& line : Lines(journal.substr(std::min(mark, journal.size())))) {
            const std::string prefix = "tarnex-measure: alarm ";
            const std::size_t raised = line.find(" raised: ");
            if (line.starts_with(prefix) && raised != std::string::npos)
                names.push_back(line.substr(prefix.size(), raised - prefix.size()));
        }
        return names;
    }
    // The exit status, -1 when it did not end within the limit.
    int Exit(Clock::duration limit)
    {
        const auto deadline = Clock::now() + limit;
        while (process->Running() && Clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        if (process->Running())
            return -1;
        const int status = process->Wait();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int Stop(int signal)
    {
        process->Signal(signal);
        return Exit(10s);
    }

private:
    std::filesystem::path dir;
    std::unique_ptr<ChildProcess> process;
    std::size_t mark = 0;
};

// The periods the feed switches between, made once for all the tests.
enum Mode : std::size_t { good, noPilot, noRds, otherPi, silent, loud, modes };

const std::vector<std::vector<float>>& Periods()
{
    static const std::vector<std::vector<float>> periods = [] {
        using monitor_signal::Recipe;
        const Recipe recipes[modes] = {{}, {.pilot = false}, {.rds = false}, {.pi = 0xC202}, {.programmeRms = 0.0}, {.scale = 1.6}};
        std::vector<std::vector<float>> made;
        for (const Recipe& recipe : recipes) {
            const std::vector<double> period = monitor_signal::Period(recipe);
            made.emplace_back(period.begin(), period.end());
        }
        return made;
    }();
    return periods;
}

class LiveMonitor : public ::testing::Test {
protected:
    void SetUp() override { server.Start(); }

    JackServer server;
};

struct Fault {
    Mode mode;
    const char* alarm;
};

TEST_F(LiveMonitor, RaisesEachAlarmWithinItsTimeAndClearsIt)
{
    auto feed = std::make_unique<FeedClient>("tarnex-monitor-feed", Periods());
    const std::string log = (std::filesystem::temp_directory_path() / ("tarnex-monitor-alarms-" + std::to_string(getpid()))).string();
    std::filesystem::remove(log);
    const std::string script = log + ".sh";
    std::ofstream(script) << "#!/bin/sh\necho \"$TARNEX_ALARM $TARNEX_ALARM_STATE $TARNEX_ALARM_SOURCE\" >> '" << log << "'\n";
    chmod(script.c_str(), 0755);

    // The loud mode's 99.9th percentile is about 38 kHz against 24 kHz.
    MonitorRun monitor({"--jack", feed->Port(), "--json", "--silence-seconds", "2", "--max-deviation", "30",
                        "--max-mpx-power", "10", "--alarm-command", script});
    ASSERT_TRUE(monitor.WaitFor("watching " + feed->Port(), 10s)) << monitor.Journal();
    // Settled: RDS synchronised and no alarm in two seconds of its own.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(monitor.RaisedSinceMark(), std::vector<std::string>{}) << monitor.Journal();

    // Each fault on air until it is raised, then the good composite until
    // it is cleared: within the stated time, plus 1 s for the second in
    // which the switch fell and 0.5 s for the path to the journal.
    const Fault faults[] = {{noPilot, "pilot-lost"}, {noRds, "rds-lost"}, {otherPi, "pi-changed"},
                            {silent, "silence"}, {loud, "deviation"}};
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.alarm);
        const AlarmRule& rule = alarmRules[static_cast<std::size_t>(*AlarmFromName(fault.alarm))];
        const int raiseAfter = rule.alarm == Alarm::silence ? 2 : rule.raiseAfter;
        monitor.Mark();
        feed->Play(fault.mode);
        const auto broken = Clock::now();
        EXPECT_TRUE(monitor.WaitFor("alarm " + std::string(fault.alarm) + " raised: ", std::chrono::milliseconds(1000 * raiseAfter + 1500)))
            << monitor.Journal();
        const auto raised = Clock::now();
        EXPECT_EQ(monitor.RaisedSinceMark(), std::vector<std::string>{fault.alarm}) << monitor.Journal();
        monitor.Mark();
        feed->Play(good);
        EXPECT_TRUE(monitor.WaitFor("alarm " + std::string(fault.alarm) + " cleared: ", std::chrono::milliseconds(1000 * rule.clearAfter + 1500)))
            << monitor.Journal();
        std::cout << fault.alarm << ": raised after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(raised - broken).count() << " ms, cleared after "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - raised).count() << " ms\n";
        EXPECT_EQ(monitor.RaisedSinceMark(), std::vector<std::string>{}) << monitor.Journal();
    }

    // The server stops under the monitor, and comes back with the feed.
    monitor.Mark();
    feed.reset();
    server.Kill(SIGTERM);
    EXPECT_TRUE(monitor.WaitFor("alarm input-lost raised: ", 3s)) << monitor.Journal();
    server.Start();
    feed = std::make_unique<FeedClient>("tarnex-monitor-feed", Periods());
    EXPECT_TRUE(monitor.WaitFor("alarm input-lost cleared: ", 5s)) << monitor.Journal();

    EXPECT_EQ(monitor.Stop(SIGTERM), 0) << monitor.Journal();

    // Every line of the output is one JSON object; each says whether the
    // input was there, and the seconds with it carry the station.
    int withInput = 0, withoutInput = 0, withStation = 0;
    for (const std::string& line : Lines(monitor.Output())) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
        const QJsonObject object = document.object();
        EXPECT_EQ(object["schema"].toString(), "tarnex-measure-live/1");
        EXPECT_TRUE(object["alarms"].isArray());
        if (object["input"].toBool()) {
            ++withInput;
            withStation += object["rds"]["pi_hex"].toString() == "C201" && object["rds"]["ps"].toString() == "TARNEX  ";
        } else {
            ++withoutInput;
            EXPECT_FALSE(object.contains("pilot"));
            EXPECT_TRUE(object["alarms"].toArray().contains("input-lost") || withoutInput == 1) << line;
        }
    }
    EXPECT_GE(withInput, 15);
    EXPECT_GE(withoutInput, 1);
    EXPECT_GE(withStation, 10);

    // The command heard every alarm, raised and cleared, in order.
    std::string expected;
    for (const Fault& fault : faults)
        expected += std::string(fault.alarm) + " raised tarnex-monitor-feed:out\n" + fault.alarm + " cleared tarnex-monitor-feed:out\n";
    expected += "input-lost raised tarnex-monitor-feed:out\ninput-lost cleared tarnex-monitor-feed:out\n";
    EXPECT_EQ(Read(log), expected);
    std::filesystem::remove(log);
    std::filesystem::remove(script);
}

TEST_F(LiveMonitor, FailOnEndsTheRunWithItsStatus)
{
    FeedClient feed("tarnex-monitor-feed", Periods());
    MonitorRun monitor({"--jack", feed.Port(), "--fail-on", "rds-lost,pilot-lost", "--seconds", "30"});
    ASSERT_TRUE(monitor.WaitFor("watching", 10s)) << monitor.Journal();
    std::this_thread::sleep_for(2s);
    feed.Play(noRds);
    EXPECT_EQ(monitor.Exit(5s), 3) << monitor.Journal();
    EXPECT_NE(monitor.Journal().find("alarm rds-lost raised: no RDS block decoded"), std::string::npos) << monitor.Journal();
    // Without a terminal, a line per change: not one a second.
    EXPECT_LE(Lines(monitor.Output()).size(), 3u) << monitor.Output();
    EXPECT_NE(monitor.Output().find("RDS C201 \"TARNEX  \""), std::string::npos) << monitor.Output();

    // A port that does not exist is an error at the start.
    MonitorRun missing({"--jack", "nobody:out", "--seconds", "5"});
    EXPECT_EQ(missing.Exit(5s), 1);
    EXPECT_EQ(missing.Journal(), "tarnex-measure: no JACK output port nobody:out\n");
}

// At the studio: the encoder's own output, watched as a site watches what
// it receives.
TEST_F(LiveMonitor, WatchesTheEncodersOutputPort)
{
    EncodeRun encoder({"--device", "system", "--rds", "--pi", "C2A7", "--ps", "STUDIO"});
    ASSERT_TRUE(WaitForStreamPorts(true, 10s)) << encoder.Log();
    MonitorRun monitor({"--jack", "RtApiJack:outport 0", "--json", "--seconds", "4"});
    EXPECT_EQ(monitor.Exit(10s), 0) << monitor.Journal();
    const std::vector<std::string> lines = Lines(monitor.Output());
    ASSERT_GE(lines.size(), 3u) << monitor.Journal();
    const QJsonObject last = QJsonDocument::fromJson(QByteArray::fromStdString(lines.back())).object();
    EXPECT_TRUE(last["pilot"]["present"].toBool());
    EXPECT_NEAR(last["pilot"]["frequency_hz"].toDouble(), 19000.0, 0.01);
    EXPECT_NEAR(last["pilot"]["level_percent"].toDouble(), 9.0, 0.1);
    EXPECT_EQ(last["rds"]["pi_hex"].toString(), "C2A7");
    EXPECT_EQ(last["rds"]["ps"].toString(), "STUDIO  ");
    EXPECT_EQ(last["rds"]["error_rate"].toDouble(), 0.0);
    EXPECT_EQ(last["alarms"].toArray().size(), 0);
}

}
