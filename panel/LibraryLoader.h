// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "TarnexInterface.h"

// Binds the panel to the encoder library at run time: opens the library file
// by its full path, resolves "create" and "destroy" by name and owns the one
// encoder object that create made, releasing it through the same library's
// destroy before the library itself. Diagnostics go to standard error.
class LibraryLoader {
public:
    LibraryLoader();
    explicit LibraryLoader(const QString& path);
    ~LibraryLoader();

    LibraryLoader(const LibraryLoader&) = delete;
    LibraryLoader& operator=(const LibraryLoader&) = delete;

    // The encoder from the library at path, or null when the library cannot
    // be opened, lacks an export, or its create fails. Any earlier library
    // and object are released first.
    TarnexInterface* Load(const QString& path);
    void Unload();

private:
    TarnexInterface* instance = nullptr;
    void* handle = nullptr;
    CreateFunction createFn = nullptr;
    DestroyFunction destroyFn = nullptr;
};
