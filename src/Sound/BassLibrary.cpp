/*
 * Loads bass.dll at run time and fills one global table of function pointers through which the
 * rest of the program calls it. Load resolves the entries, starts the device and then adds the
 * format plugins, reporting separately whether the module was loaded and whether it can be used.
 * Both results must go back to Unload, which shuts the device down, frees the module and empties
 * the table.
 */
#include "Engine/BassLibrary.h"

#include "Engine/Log.h"

namespace Bass
{
Functions g_functions;

namespace
{
template <class F> bool Resolve(HMODULE module, const char* name, F& function)
{
    // The detour through void* keeps compilers from warning about a cast between unrelated
    // function types.
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

bool ResolveAll(HMODULE module)
{
    Functions& f = g_functions;
    bool all = true;
    // The &= operator does not short-circuit, so the remaining names are still looked up after a
    // miss. Load relies on this when it logs the version of a library it cannot use.
    all &= Resolve(module, "BASS_Init", f.Init);
    all &= Resolve(module, "BASS_Free", f.Free);
    all &= Resolve(module, "BASS_SetConfig", f.SetConfig);
    all &= Resolve(module, "BASS_GetConfig", f.GetConfig);
    all &= Resolve(module, "BASS_GetVersion", f.GetVersion);
    all &= Resolve(module, "BASS_StreamCreateFile", f.StreamCreateFile);
    all &= Resolve(module, "BASS_StreamFree", f.StreamFree);
    all &= Resolve(module, "BASS_ChannelPlay", f.ChannelPlay);
    all &= Resolve(module, "BASS_ChannelStop", f.ChannelStop);
    all &= Resolve(module, "BASS_ErrorGetCode", f.ErrorGetCode);
    all &= Resolve(module, "BASS_ChannelIsActive", f.ChannelIsActive);
    all &= Resolve(module, "BASS_ChannelFlags", f.ChannelFlags);
    Resolve(module, "BASS_PluginLoad", f.PluginLoad);  // optional
    all &= Resolve(module, "BASS_ChannelGetPosition", f.ChannelGetPosition);
    all &= Resolve(module, "BASS_ChannelBytes2Seconds", f.ChannelBytes2Seconds);
    all &= Resolve(module, "BASS_ChannelGetLength", f.ChannelGetLength);
    return all;
}
}

HMODULE Load(bool* usable)
{
    *usable = false;
    // Pointers from an earlier load must not survive into this one.
    g_functions = Functions();
    HMODULE module = LoadLibraryA("bass.dll");
    if (!module)
    {
        LogPrintf("Loading bass library FAILED!\n");
        return nullptr;
    }
    if (!ResolveAll(module))
    {
        LogPrintf("Can't use bass library %x\n", g_functions.GetVersion ? static_cast<unsigned>(g_functions.GetVersion()) : 0u);
        // The module is returned although it is unusable, because the caller still has to free it
        // through Unload.
        return module;
    }
    LogPrintf("Using bass library %x\n", static_cast<unsigned>(g_functions.GetVersion()));
    // Device -1 is the system default, opened at 44100 Hz.
    if (!g_functions.Init(-1, 44100, 0, nullptr, nullptr))
    {
        LogPrintf("Bass init FAILED with error: %d!\n", g_functions.ErrorGetCode());
        return module;
    }
    *usable = true;

    if (!g_functions.PluginLoad)
    {
        LogPrintf("Bass: no BASS_PluginLoad function found!\n");
        return module;
    }
    // Plugins only add formats: one that fails is logged, and the library stays usable.
    for (const char* plugin : {"basswma.dll", "bassmidi.dll", "bassflac.dll", "bass_aac.dll"})
        if (!g_functions.PluginLoad(plugin, 0))
            LogPrintf("Bass: FAILED to load %s with error: %d!\n", plugin, g_functions.ErrorGetCode());
    return module;
}

void Unload(HMODULE module, bool usable)
{
    // Free lies inside the DLL, so it has to run before the module is released. It is skipped when
    // Init never succeeded.
    if (usable && g_functions.Free)
        g_functions.Free();
    if (module)
        ::FreeLibrary(module);
    g_functions = Functions();
}
}
