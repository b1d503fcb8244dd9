#pragma once

// Pre-emphasis choice handed across the library boundary. The values equal
// those of PreEmphasis::TimeConstant and are passed on unchanged.
enum TimeConstant {
    TC_50us = 0,
    TC_75us = 1,
    TC_none = 2,
};
