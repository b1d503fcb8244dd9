// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-measure: an MPX analyzer for a composite recorded in any sound
// file, or watched live on a JACK port. Its manual is
// docs/man/tarnex-measure.md.
#include <sys/stat.h>
#include <unistd.h>

#include <QGuiApplication>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "Manual.h"
#include "StreamFormat.h"
#include "analyzer/CompositeRecording.h"
#include "analyzer/LiveMonitor.h"
#include "analyzer/MeasureCommandLine.h"
#include "measure/MpxAnalyzer.h"
#include "report/MpxJson.h"
#include "report/MpxPlot.h"
#include "report/MpxTable.h"
#include "cli/ProgressBar.h"
#include "cli/Program.h"
#include "soundfile/SoundFileInput.h"

namespace {

// A recording must be longer than this for a progress bar; one of exactly 10 s gets none.
constexpr double progressSeconds = 10.0;

// Qt's own chatter (a missing runtime directory and the like) is no error of
// the analysis: only fatal messages go through.
void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg)
        std::cerr << "tarnex-measure: " << message.toStdString() << '\n';
}

// The picture is drawn last: refuse at once what could not be written
// then, instead of after a long analysis.
void CheckPlotTarget(const std::string& plot, const CompositeRecording& recording)
{
    // A target that does not exist yet fails stat and skips both tests inside; only its directory
    // is then checked.
    struct stat target{};
    if (stat(plot.c_str(), &target) == 0) {
        // Compared by stat data and not by name, since one file can be reached by several paths.
        if (SoundFileInput::SameFile(target, recording.Identity()))
            throw std::runtime_error("the picture " + plot + " would replace the recording");
        if (!S_ISREG(target.st_mode))
            throw std::runtime_error("cannot write " + plot + ": not a regular file");
    }
    // A bare "out.png" has an empty parent path, which stands for the current directory.
    const std::filesystem::path directory = std::filesystem::path(plot).parent_path();
    const std::string where = directory.empty() ? "." : directory.string();
    if (access(where.c_str(), W_OK) != 0)
        throw std::runtime_error("cannot write " + plot + ": " + std::strerror(errno));
}

int Measure(const MeasureSettings& settings)
{
    // The monitor's return value is passed on as this function's, and no recording is opened.
    if (!settings.monitor.port.empty())
        return live_monitor::Run(settings);
    CompositeRecording recording(settings.input, settings.channel);
    // Declared outside the block because the application must still exist when the picture is
    // drawn at the end; without a plot Qt is never started.
    std::unique_ptr<QGuiApplication> application;
    if (!settings.plot.empty()) {
        CheckPlotTarget(settings.plot, recording);
        qInstallMessageHandler(QuietQt);
        // Qt chooses its platform plugin while the application is constructed, so this has to be
        // set before; offscreen needs no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps references to argc and argv for its whole life, so they must
        // outlive this block.
        static int qtArgc = 1;
        static char name[] = "tarnex-measure";
        static char* qtArgv[] = {name, nullptr};
        application = std::make_unique<QGuiApplication>(qtArgc, qtArgv);
    }

    MpxAnalyzer analyzer(recording.Rate(), settings.fullScaleKHz);
    const double seconds = static_cast<double>(recording.Frames()) / recording.Rate();
    cli::ProgressBar progress(!settings.quiet && seconds > progressSeconds, seconds);
    double done = 0.0;
    // Runs until the recording gives an empty block. One without frames leaves at once, before the
    // division by Frames; with 480000 frames, 48000 done show as 0.1.
    for (;;) {
        const std::span<const double> block = recording.Next(stream::blockFrames);
        if (block.empty())
            break;
        analyzer.Add(block);
        done += static_cast<double>(block.size());
        progress.Show(done / static_cast<double>(recording.Frames()));
    }
    progress.Finish();

    MpxReport report = analyzer.Finish();
    // The analyzer sees only samples, so where they came from is added afterwards.
    report.source = {recording.Name(), recording.Format(), recording.Channels(), recording.Channel()};
    // Drawn before the report is printed, so a picture that fails with an exception leaves nothing
    // on standard output.
    if (!settings.plot.empty())
        MpxPlot(report).Save(settings.plot);
    std::cout << (settings.json ? mpx_json::Render(report) : mpx_table::Render(report));
    // Output may still sit in the buffer; flushing makes a write error, such as a full disk, show
    // in the stream's state before it is tested.
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write the report to standard output");
    return 0;
}

}

int main(int argc, char** argv)
{
    return cli::Main({"tarnex-measure", manual::help, manual::version}, argc, argv, measure_command_line::Parse,
                     Measure);
}
