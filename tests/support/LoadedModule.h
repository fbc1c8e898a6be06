/*
 * Loads a shared library in the constructor, looks up its entry points and calls ModuleEntry with
 * the handle, then undoes this in reverse order on destruction. A failed load or lookup leaves
 * null members instead of throwing, so test entered and getFactory before use.
 */
#pragma once

// The module opened with the platform loader and entered, as a bare VST3 host does; left and
// closed again when this goes.
#include <pluginterfaces/base/ipluginbase.h>

#include <dlfcn.h>

#include <string>

struct LoadedModule
{
    using EntryFn = bool (*) (void*);
    using ExitFn = bool (*)();
    using FactoryFn = Steinberg::IPluginFactory* (*)();

    explicit LoadedModule (const std::string& path)
    {
        // RTLD_NOW makes an unresolved symbol fail here, not at a later call.
        handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        entry = reinterpret_cast<EntryFn> (dlsym (handle, "ModuleEntry"));
        exit = reinterpret_cast<ExitFn> (dlsym (handle, "ModuleExit"));
        getFactory = reinterpret_cast<FactoryFn> (dlsym (handle, "GetPluginFactory"));
        if (entry != nullptr)
            entered = entry (handle);
    }

    ~LoadedModule()
    {
        // ModuleExit is code inside the library, so it must run before dlclose.
        if (entered && exit != nullptr)
            exit();
        if (handle != nullptr)
            dlclose (handle);
    }

    // A copy would exit and close the same handle twice.
    LoadedModule (const LoadedModule&) = delete;
    LoadedModule& operator= (const LoadedModule&) = delete;

    void* handle = nullptr;
    EntryFn entry = nullptr;
    ExitFn exit = nullptr;
    FactoryFn getFactory = nullptr;
    bool entered = false;
};
