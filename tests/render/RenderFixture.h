#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "StreamFormat.h"
#include "TimeConstant.h"
#include "analysis/WaveFile.h"

// A private directory per test: files/ for the renderer's inputs and
// outputs (so that whatever it leaves behind shows there), captures/ for the
// standard output and error of the runs. The built tarnex-render is run as a
// separate process, exactly as users run it.
class RenderFixture : public ::testing::Test {
protected:
    struct Result {
        int status;          // the wait status
        std::string output;
        std::string errors;

        bool Exited(int code) const;
    };

    void SetUp() override;
    void TearDown() override;

    std::filesystem::path File(const std::string& name) const { return files / name; }
    std::vector<std::string> Command(const std::vector<std::string>& arguments) const;
    Result Run(const std::vector<std::string>& arguments) const;
    // tarnex-render with the arguments, run by the shell after the given
    // shell commands (limits, traps).
    Result RunAfter(const std::string& shellCommands, const std::vector<std::string>& arguments) const;
    std::string Captured(const std::string& name) const;
    std::set<std::string> Entries() const;

    static WaveFile Stereo(int rate, const std::vector<double>& samples);
    static WaveFile Mono(int rate, const std::vector<double>& samples);
    // rate × seconds frames of a tone per channel, amplitude 0 for silence.
    static WaveFile Tones(int rate, double seconds, double leftHz, double leftAmplitude, double rightHz,
                          double rightAmplitude);

    // The composite that a Multiplexer, switched on and driven directly,
    // makes of the input samples, one value per frame, fed in blocks of
    // blockFrames frames (the stream's by default).
    static std::vector<double> DirectComposite(const WaveFile& input, bool stereo, TimeConstant tc,
                                               int blockFrames = stream::blockFrames);

    std::filesystem::path root;
    std::filesystem::path files;
    std::filesystem::path captures;
};
