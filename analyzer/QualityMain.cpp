// SPDX-License-Identifier: GPL-3.0-or-later
// tarnex-quality: the standard test signals and the quality table of
// tarnex's own composite, for scripts/measure, which renders each signal in
// between. A tool of the project's, not installed.
//
//   tarnex-quality signals             one line per signal: NAME<TAB>RENDER OPTIONS
//   tarnex-quality generate NAME FILE  writes the named signal as a float WAV
//   tarnex-quality report DIR          reads DIR/NAME.mpx.wav for every signal,
//                                      prints the table; exit status 1 when a
//                                      figure is outside its bound
#include <sndfile.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "analyzer/QualityReport.h"
#include "analyzer/TestSignal.h"

namespace {

int Usage()
{
    std::cerr << "usage: tarnex-quality signals | generate NAME FILE | report DIR\n";
    return 2;
}

}

int main(int argc, char** argv)
{
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "signals" && argc == 2) {
            for (const TestSignal& signal : StandardTestSignals())
                std::cout << signal.name << '\t' << signal.renderOptions << '\n';
            return 0;
        }
        if (command == "generate" && argc == 4) {
            FindTestSignal(argv[2]).Generate().Write(argv[3], SF_FORMAT_WAV | SF_FORMAT_FLOAT);
            return 0;
        }
        if (command == "report" && argc == 3) {
            const std::string directory = argv[2];
            const QualityReport report(
                [&](const std::string& name) { return WaveFile::Read(directory + "/" + name + ".mpx.wav"); });
            std::cout << "Test signals, generated at " << TestSignal::rate << " samples/s, "
                      << TestSignal::seconds << " s each:\n\n";
            for (const TestSignal& signal : StandardTestSignals()) {
                std::cout << "- " << signal.name << ": " << signal.description;
                if (!signal.renderOptions.empty())
                    std::cout << ", rendered with `" << signal.renderOptions << "`";
                std::cout << '\n';
            }
            std::cout << '\n' << report.Table();
            return report.WithinBounds() ? 0 : 1;
        }
        return Usage();
    } catch (const std::exception& error) {
        std::cerr << "tarnex-quality: " << error.what() << '\n';
        return 1;
    }
}
