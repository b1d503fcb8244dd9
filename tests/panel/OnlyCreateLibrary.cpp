// SPDX-License-Identifier: GPL-3.0-or-later
#include "TarnexInterface.h"

// A library that offers create but no destroy: a loader must not use it.
extern "C" [[gnu::visibility("default")]] TarnexInterface* create()
{
    return nullptr;
}
