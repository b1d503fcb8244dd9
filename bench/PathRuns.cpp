// SPDX-License-Identifier: GPL-3.0-or-later
// The signal path run for a number of blocks of one configuration and
// nothing else, for counting its instructions (scripts/bench
// --instructions runs it under callgrind twice and takes the difference):
//   tarnex_path_runs stereo|mono|stereo-rds|mono-rds|reference BLOCKS [portable|avx2|avx512]
// The last argument limits the instructions the path may use, as
// tarnex_bench --widest does. Prints a checksum of the output, so that no
// work can be left out.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProgrammeAudio.h"
#include "ReferenceMultiplexer.h"
#include "StreamFormat.h"
#include "encoder/Multiplexer.h"
#include "encoder/Processor.h"
#include "rds/RdsSettings.h"

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: tarnex_path_runs stereo|mono|stereo-rds|mono-rds|reference BLOCKS "
                             "[portable|avx2|avx512]\n");
        return 2;
    }
    const std::string config = argv[1];
    const int blocks = std::atoi(argv[2]);
    const std::string widest = argc == 4 ? argv[3] : "avx512";
    if (widest == "portable")
        processor::LimitTo(processor::Level::portable);
    else if (widest == "avx2")
        processor::LimitTo(processor::Level::avx2);

    constexpr int blockFrames = stream::blockFrames;
    std::vector<double> in = ProgrammeAudio(16 * blockFrames, 42, 1.3);
    std::vector<double> out(2 * blockFrames);
    Multiplexer path;
    path.SwitchOn(config.rfind("mono", 0) != 0, TC_50us);
    if (config.find("rds") != std::string::npos) {
        RdsSettings settings;
        for (const char* line : {"PI C201", "PS TARNEX", "RT Artist - Title", "AF 89.1,101.7", "ECC E0"})
            settings.Apply(line);
        RdsContent content;
        settings.Build(content);
        path.SetUpRds(content);
    }
    path.Update(in.data(), out.data(), 2 * blockFrames);
    ReferenceMultiplexer reference(path);
    double checksum = 0.0;
    for (int block = 0; block < blocks; ++block) {
        double* input = in.data() + 2 * blockFrames * (block % 16);
        if (config == "reference")
            reference.Update(input, out.data(), 2 * blockFrames, true);
        else
            path.Update(input, out.data(), 2 * blockFrames);
        checksum += out[block % (2 * blockFrames)];
    }
    std::printf("%.17g\n", checksum);
    return 0;
}
