// SPDX-License-Identifier: GPL-3.0-or-later
// An attacker with write access to a directory, for the tests of programs
// that make files there: it removes whatever stands at each of the names
// and puts a symbolic link to the victim in its place, over and over, as
// fast as it can, so that a program that makes an entry there and then
// looks it up again by name finds the link. Runs until killed; says
// "ready" on standard output once it has begun.
//
//     tarnex_test_path_swapper DIR VICTIM NAME...
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s DIR VICTIM NAME...\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const char* victim = argv[2];
    std::vector<std::string> paths;
    for (int i = 3; i < argc; ++i)
        paths.push_back(dir + "/" + argv[i]);

    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        for (const std::string& path : paths) {
            unlink(path.c_str());
            symlink(victim, path.c_str());
        }
    }
}
