// SPDX-License-Identifier: GPL-3.0-or-later
#include <stdexcept>

#include "TarnexInterface.h"

// A library whose create fails the way the real one does when its sound
// engine cannot list the devices, or, built with THROW_NON_STANDARD, with an
// exception of no standard type.
extern "C" [[gnu::visibility("default")]] TarnexInterface* create()
{
#ifdef THROW_NON_STANDARD
    throw 42;
#else
    throw std::runtime_error("no sound devices could be listed");
#endif
}

extern "C" [[gnu::visibility("default")]] void destroy(TarnexInterface* encoder)
{
    delete encoder;
}
