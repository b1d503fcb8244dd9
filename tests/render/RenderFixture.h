// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "StreamFormat.h"
#include "TimeConstant.h"
#include "measure/WaveFile.h"

class Multiplexer;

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

    // Both ends of a pipe, closed with it (each may be closed earlier).
    struct Pipe {
        int read = -1;
        int write = -1;

        Pipe();
        Pipe(const Pipe&) = delete;
        Pipe& operator=(const Pipe&) = delete;
        ~Pipe();
        void CloseRead();
        void CloseWrite();
    };

    std::filesystem::path File(const std::string& name) const { return files / name; }
    std::vector<std::string> Command(const std::vector<std::string>& arguments) const;
    Result Run(const std::vector<std::string>& arguments) const;
    // tarnex-render with the arguments, run by the shell after the given
    // shell commands (limits, traps).
    Result RunAfter(const std::string& shellCommands, const std::vector<std::string>& arguments) const;
    // tarnex-render with standard input and output on pipes: a thread of
    // the test writes input into the one and then closes it, everything
    // the program writes is read from the other. Through the shell after
    // shellCommands, if any.
    Result RunPiped(const std::vector<std::string>& arguments, const std::string& input,
                    const std::string& shellCommands = "") const;
    std::string Captured(const std::string& name) const;
    std::set<std::string> Entries() const;

    static std::string Contents(const std::filesystem::path& path);
    static void Put(const std::filesystem::path& path, const std::string& bytes);
    // Headerless little-endian samples of wave in the libsndfile subtype
    // (SF_FORMAT_PCM_16 …), as arecord or ffmpeg write them.
    std::string RawBytes(const WaveFile& wave, int subtype) const;
    // Little-endian doubles, as --raw-output --format float64 writes them.
    static std::vector<double> Doubles(const std::string& bytes);
    // A PCM WAV of bits (16 or 24) whose header gives rate, channels and a
    // data size of dataBytes, followed by frames frames of a small constant;
    // with extensible, its format chunk is WAVE_FORMAT_EXTENSIBLE's.
    static std::string CraftedWave(std::uint32_t rate, int channels, std::uint32_t dataBytes, std::size_t frames,
                                   int bits = 16, bool extensible = false);

    static WaveFile Stereo(int rate, const std::vector<double>& samples);
    static WaveFile Mono(int rate, const std::vector<double>& samples);
    // rate × seconds frames of a tone per channel, amplitude 0 for silence.
    static WaveFile Tones(int rate, double seconds, double leftHz, double leftAmplitude, double rightHz,
                          double rightAmplitude);

    // The composite that a Multiplexer, switched on and driven directly,
    // makes of the input samples, one value per frame, fed in blocks of
    // blockFrames frames (the stream's by default); setUp, if given, sets up
    // the path's opt-in parts after the switch-on.
    static std::vector<double> DirectComposite(const WaveFile& input, bool stereo, TimeConstant tc,
                                               int blockFrames = stream::blockFrames,
                                               const std::function<void(Multiplexer&)>& setUp = {});

    std::filesystem::path root;
    std::filesystem::path files;
    std::filesystem::path captures;
};
