// SPDX-License-Identifier: GPL-3.0-or-later
// The library's only exports, under their plain C names so that a host can
// resolve them by name. Everything else in the library is hidden.
#include "TarnexInterface.h"
#include "encoder/TarnexEncoder.h"

#define TARNEX_EXPORT __attribute__((visibility("default")))

// Never returns null: a failure (no memory, a device listing the audio
// library refused) reaches the caller as an exception.
extern "C" TARNEX_EXPORT TarnexInterface* create()
{
    return new TarnexEncoder();
}

extern "C" TARNEX_EXPORT void destroy(TarnexInterface* obj)
{
    delete obj;
}
