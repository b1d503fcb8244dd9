// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/MeasureCommandLine.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "cli/OptionParser.h"
#include "cli/UsageError.h"

namespace measure_command_line {

// Fills the settings through callbacks that write straight into s, each checking its own value as
// it is read. A repeated option therefore overwrites the earlier value.
MeasureSettings Parse(int argc, const char* const* argv)
{
    MeasureSettings s;
    const cli::Option options[] = {
        {"--json", [&] { s.json = true; }},
        {"--quiet", [&] { s.quiet = true; }},
        {"--channel",
         [&](auto option, auto value) {
             s.channel = cli::ParseNumber<int>(option, value);
             // Channels are numbered from 1, so 0 and negative numbers are turned away before a
             // file is opened.
             if (s.channel < 1)
                 throw cli::UsageError("--channel counts from 1, not " + std::to_string(s.channel));
         }},
        {"--full-scale-khz",
         [&](auto option, auto value) {
             s.fullScaleKHz = cli::ParseNumber<double>(option, value);
             // Written as a negated comparison because NaN fails every comparison and would slip
             // past fullScaleKHz <= 0.0.
             if (!(s.fullScaleKHz > 0.0) || !std::isfinite(s.fullScaleKHz))
                 throw cli::UsageError("--full-scale-khz needs a positive deviation, not " + std::string(value));
         }},
        {"--plot",
         [&](auto, auto value) {
             s.plot = value;
             // A name of its own before the extension.
             if (s.plot.size() <= 4 || !(s.plot.ends_with(".png") || s.plot.ends_with(".svg")))
                 throw cli::UsageError("--plot writes FILE.png or FILE.svg, not " + s.plot);
         }},
    };
    std::vector<std::string> files;
    if (!cli::ParseOptions(argc, argv, options, [&](std::string_view file) { files.emplace_back(file); }, s.help,
                           s.version))
        return s;
    // Checked after the early return above, so a run that ends there needs no FILE.
    if (files.size() != 1)
        throw cli::UsageError("expected one FILE, got " + std::to_string(files.size()) + " file names");
    s.input = files.front();
    return s;
}

}
