// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoder/PreEmphasis.h"

// Selects the coefficients that Update reads; a value without a case gets the flat set, where y =
// x.
void PreEmphasis::SetTc(TimeConstant tc)
{
    switch (tc) {
    case TC_50us:
        a0 = 5.309858008;
        a1 = -4.794606188;
        b1 = 0.4847481783;
        break;
    case TC_75us:
        a0 = 7.681633687;
        a1 = -7.170926091;
        b1 = 0.489292401;
        break;
    default:
        a0 = 1.0;
        a1 = 0.0;
        b1 = 0.0;
        break;
    }
    // From zero state, the next output is just a0·x.
    x1 = 0.0;
    y1 = 0.0;
}
