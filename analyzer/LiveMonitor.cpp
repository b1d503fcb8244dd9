// SPDX-License-Identifier: GPL-3.0-or-later
#include "analyzer/LiveMonitor.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "monitor/AlarmCommand.h"
#include "monitor/JackInput.h"
#include "monitor/LiveAnalyzer.h"
#include "monitor/MonitorAlarms.h"
#include "monitor/MonitorText.h"
#include "cli/StopSignals.h"

namespace live_monitor {

namespace {

using Clock = std::chrono::steady_clock;
// The longest wait in the main loop, and so the usual pause between two reads of the input.
constexpr std::chrono::milliseconds readInterval{50};
constexpr std::chrono::seconds tick{1};

// Where the monitor's lines go: JSON, a status line kept in place on a
// terminal, or a line per change for a journal.
class Output {
public:
    Output(bool json, bool quiet) : json(json), quiet(quiet), terminal(isatty(STDOUT_FILENO) == 1) {}

    // Called for each judged second and for each tick without input. JSON output takes precedence
    // over quiet, and a line is written every time, whether or not anything changed.
    void Second(const monitor_text::View& view)
    {
        if (json) {
            std::cout << monitor_text::JsonLine(view);
        } else if (quiet) {
            return;
        } else if (terminal) {
            // Returns to the first column and erases the line, so a shorter status leaves no
            // remains of a longer one.
            std::cout << "\r\033[K" << monitor_text::StatusLine(view);
        } else {
            // Off a terminal, a line appears when the key differs from the last one printed, which
            // keeps a log from gaining a line per second.
            const std::string key = monitor_text::ChangeKey(view);
            if (key == lastKey)
                return;
            lastKey = key;
            std::cout << monitor_text::StatusLine(view) << '\n';
        }
        // Flushed before the test, since a failed write, such as to a closed pipe, may not show
        // until the buffer is emptied.
        std::cout.flush();
        if (!std::cout)
            throw std::runtime_error("cannot write to standard output");
    }

    void Journal(const std::string& line)
    {
        // Standard error often shares the terminal, so the status line is erased first; otherwise
        // the message would be appended to it.
        if (terminal && !json && !quiet)
            std::cout << "\r\033[K" << std::flush;
        std::cerr << "tarnex-measure: " << line << std::endl;
    }

private:
    bool json, quiet, terminal;
    std::string lastKey;
};

// Connects the JACK input, the analysis, the alarms and the output in a single loop. Input and
// analyzer are dropped and rebuilt as the source goes and returns, while alarms lives for the
// whole run, so an alarm raised before an interruption can still be cleared after it.
class Monitor {
public:
    explicit Monitor(const MeasureSettings& settings)
        : settings(settings),
          m(settings.monitor),
          alarms(m.limits, m.ignored),
          output(settings.json, settings.quiet)
    {
        if (!m.alarmCommand.empty())
            command.emplace(m.alarmCommand);
        // The port must be there at the start; later it may come and go.
        input = std::make_unique<JackInput>(m.clientName, m.port);
        output.Journal("watching " + m.port + " at " + std::to_string(input->Rate()) + " samples/s");
    }

    // Each round waits briefly, restores the input if needed, reads what has arrived, and once per
    // tick judges whether samples are flowing. Returns 0 on a stop signal or when the time is up,
    // or the alarm status from Events.
    int Run()
    {
        const Clock::time_point start = Clock::now();
        Clock::time_point nextTick = start + tick;
        Clock::time_point nextAttempt = start;
        std::vector<float> buffer(1 << 15);
        std::vector<MonitorSecond> seconds;
        std::size_t arrived = 0;
        std::string lostWhy;
        for (;;) {
            pollfd stop{cli::StopSignals::Descriptor(), POLLIN, 0};
            // Doubles as the loop's sleep: a stop signal makes the descriptor readable and ends
            // the wait early. A poll interrupted by a signal returns −1, which Caught covers.
            if (poll(&stop, 1, static_cast<int>(readInterval.count())) > 0 || cli::StopSignals::Caught())
                return 0;
            const Clock::time_point now = Clock::now();
            // With seconds at 0 the run has no time limit.
            if (m.seconds > 0.0 && now - start >= std::chrono::duration<double>(m.seconds))
                return 0;

            if (input && input->ServerGone()) {
                // The analysis goes with the input, because a restarted server may run at another
                // rate and the samples would not join up. The first new attempt waits one tick.
                input.reset();
                analyzer.reset();
                lostWhy = "the JACK server went away";
                nextAttempt = now + tick;
            }
            if (!input && now >= nextAttempt) {
                try {
                    input = std::make_unique<JackInput>(m.clientName, m.port);
                } catch (const std::runtime_error& error) {
                    // A failed attempt does not end the run; its message becomes the reason given
                    // for the missing input, and another try follows a tick later.
                    lostWhy = std::string(error.what());
                }
                nextAttempt = now + tick;
            }
            if (input) {
                const bool fed = input->EnsureConnected();
                if (!fed) {
                    lostWhy = m.port + " is not connected";
                    analyzer.reset();
                }
                // At most about 1.4 s at a time, so that a worker
                // that falls behind still judges the input every second.
                std::size_t got = 0;
                // Eight buffers of 32768 are 262144 samples, about 1.37 s at 192000 samples/s.
                // While the port is not connected the input is still emptied but thrown away, so
                // stale samples do not enter the next analysis.
                for (int piece = 0; piece < 8 && (got = input->Read(buffer)) > 0; ++piece) {
                    if (!fed)
                        continue;
                    // Counted per tick, and just for samples that reach the analysis; the flow
                    // test below depends on it.
                    arrived += got;
                    if (!analyzer)
                        analyzer = std::make_unique<LiveAnalyzer>(input->Rate(), settings.fullScaleKHz);
                    seconds.clear();
                    analyzer->Add(std::span(buffer).first(got), seconds);
                    // One piece can complete several seconds or none. Each is judged before it is
                    // shown, so that the status line includes alarms it has just raised.
                    for (const MonitorSecond& second : seconds) {
                        alarms.Judge(second, events);
                        Show(&second);
                    }
                }
            }
            if (now >= nextTick) {
                // Half a second's worth is enough, which leaves room for uneven delivery: at
                // 192000 samples/s a tick needs 96000.
                const bool flowing = input && analyzer && 2 * arrived >= static_cast<std::size_t>(input->Rate());
                // Given when an analysis was running and the samples dried up. A lost server or
                // connection has already dropped the analyzer and left its own reason, which
                // stays.
                if (!flowing && input && analyzer)
                    lostWhy = "no samples from " + m.port + " for a second";
                alarms.JudgeInput(flowing, lostWhy, events);
                if (!flowing) {
                    // The next samples begin a new analysis.
                    analyzer.reset();
                    Show(nullptr);
                }
                arrived = 0;
                // Advances from the planned time and not from now, so small delays do not add up.
                // After a long stall the missed ticks are skipped instead of being run in a burst.
                nextTick += tick;
                if (nextTick < now)
                    nextTick = now + tick;
            }
            // Handled after both kinds of judgement, so alarms from samples and from the flow test
            // are reported in the same round.
            if (const std::optional<int> status = Events())
                return *status;
            if (command) {
                const std::string said = command->Poll();
                if (!said.empty())
                    output.Journal(said);
            }
        }
    }

private:
    // A null second stands for a tick without input; the raised alarms are shown all the same.
    void Show(const MonitorSecond* second)
    {
        output.Second({second, alarms.RaisedNames(), settings.fullScaleKHz, monitor_text::UtcNow()});
    }

    // Reports the alarms raised and cleared; an exit status when one ends the run.
    std::optional<int> Events()
    {
        // Set inside the loop but returned after it, so the remaining events are still reported
        // when one of them ends the run.
        std::optional<int> status;
        for (const AlarmEvent& event : events) {
            const std::string name(AlarmName(event.alarm));
            output.Journal("alarm " + name + (event.raised ? " raised: " : " cleared: ") + event.reason);
            if (command && !command->Run({name, event.raised, event.reason, m.port, monitor_text::UtcNow()}))
                output.Journal("alarm command busy: " + name + " not reported to it");
            // Clearing an alarm does not end the run, even one listed in failOn.
            if (event.raised && m.failOn[static_cast<std::size_t>(event.alarm)])
                status = alarmStatus;
        }
        // The judging calls append to this shared list; left uncleared, the same events would be
        // reported again next round.
        events.clear();
        if (status && command) {
            // The command hears of the alarm that ends the run.
            command->Poll();
        }
        return status;
    }

    // Both are references, so the settings must outlive the monitor. m refers into settings and is
    // declared before alarms, whose construction reads it.
    const MeasureSettings& settings;
    const MeasureSettings::Monitor& m;
    MonitorAlarms alarms;
    Output output;
    std::optional<AlarmCommand> command;
    std::unique_ptr<JackInput> input;
    std::unique_ptr<LiveAnalyzer> analyzer;
    std::vector<AlarmEvent> events;
};

}

int Run(const MeasureSettings& settings)
{
    // Before the JACK library starts a thread: they all keep the stop
    // signals blocked.
    const cli::StopSignals stops;
    // Declared after stops and therefore destroyed before it, so the signal handling outlasts the
    // JACK client.
    Monitor monitor(settings);
    return monitor.Run();
}

}
