// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryLoader.h"

#include <exception>
#include <iostream>

#ifdef _WIN32
#include <string>
#include <windows.h>
#else
#include <QFile>
#include <dlfcn.h>
#endif

namespace {

#ifdef _WIN32

void* openLibrary(const QString& path)
{
    std::wstring wide(path.length(), L'\0');
    wide.resize(path.toWCharArray(wide.data()));
    return LoadLibraryW(wide.c_str());
}

template <typename Function>
Function findExport(void* library, const char* name)
{
    return reinterpret_cast<Function>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library)
{
    FreeLibrary(static_cast<HMODULE>(library));
}

#else

// The file name goes to the system in its own encoding, so a path with any
// characters opens; RTLD_LOCAL keeps the library's symbols to itself.
void* openLibrary(const QString& path)
{
    return dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
}

template <typename Function>
Function findExport(void* library, const char* name)
{
    return reinterpret_cast<Function>(dlsym(library, name));
}

void closeLibrary(void* library)
{
    dlclose(library);
}

#endif

} // namespace

LibraryLoader::LibraryLoader() = default;

LibraryLoader::LibraryLoader(const QString& path)
{
    Load(path);
}

LibraryLoader::~LibraryLoader()
{
    Unload();
}

TarnexInterface* LibraryLoader::Load(const QString& path)
{
    Unload();

    handle = openLibrary(path);
    if (!handle) {
        std::cerr << "Cannot load library:\n";
        return nullptr;
    }

    createFn = findExport<CreateFunction>(handle, "create");
    destroyFn = findExport<DestroyFunction>(handle, "destroy");
    if (!createFn || !destroyFn) {
        std::cerr << "Cannot load symbols: \n";
        closeLibrary(handle);
        handle = nullptr;
        return nullptr;
    }

    // create throws when the encoder's sound engine cannot list the devices;
    // the panel then goes on without an encoder instead of ending.
    try {
        instance = createFn();
        return instance;
    } catch (const std::exception& error) {
        std::cerr << "Cannot create the encoder: " << error.what() << '\n';
    } catch (...) {
        std::cerr << "Cannot create the encoder: unknown exception\n";
    }
    closeLibrary(handle);
    handle = nullptr;
    return nullptr;
}

void LibraryLoader::Unload()
{
    if (instance) {
        std::cerr << "library unloaded\n";
        destroyFn(instance);
        instance = nullptr;
    }
    if (handle) {
        closeLibrary(handle);
        handle = nullptr;
    }
}
