// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A one-line progress bar on standard error, redrawn in place with a
// carriage return whenever the shown percentage changes:
//   [##########..........]  50 %   30.0 of 60.0 s
// It is shown only when wanted and standard error is a terminal; a hidden
// bar prints nothing. A bar that was drawn ends its line when it is finished
// or destroyed, so that a message after it starts on a line of its own.
namespace cli {

class ProgressBar {
public:
    ProgressBar(bool wanted, double totalSeconds);
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    ~ProgressBar();

    void Show(double fraction);
    void Finish();

private:
    bool shown;
    double totalSeconds;
    int percent = -1;
    bool drawn = false;
};

}
