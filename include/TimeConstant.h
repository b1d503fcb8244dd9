// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Pre-emphasis choice handed across the library boundary. The values equal
// those of PreEmphasis::TimeConstant and are passed on unchanged. The fixed
// underlying type makes every int a valid value: anything other than 0 and 1
// means no pre-emphasis.
enum TimeConstant : int {
    TC_50us = 0,
    TC_75us = 1,
    TC_none = 2,
};
