#pragma once
// The outside audio library (bass.dll and its plug-ins), loaded at run time
// when it is installed: the preferred player of every music track while it
// is usable. Only the entry points the music player calls are resolved.

#include <windows.h>

#include <cstdint>

namespace Bass
{
using HSTREAM = DWORD;
using QWORD = uint64_t;

// The library's global stream volume, 0-10000, shared by every stream.
constexpr DWORD kConfigStreamVolume = 5;
constexpr DWORD kSampleLoop = 4;
constexpr DWORD kActivePlaying = 1;
constexpr DWORD kPositionBytes = 0;

struct Functions
{
    BOOL(WINAPI* Init)(int device, DWORD frequency, DWORD flags, HWND window, const GUID* classId) = nullptr;
    BOOL(WINAPI* Free)() = nullptr;
    BOOL(WINAPI* SetConfig)(DWORD option, DWORD value) = nullptr;
    DWORD(WINAPI* GetConfig)(DWORD option) = nullptr;
    DWORD(WINAPI* GetVersion)() = nullptr;
    HSTREAM(WINAPI* StreamCreateFile)(BOOL memory, const void* file, QWORD offset, QWORD length, DWORD flags) = nullptr;
    BOOL(WINAPI* StreamFree)(HSTREAM stream) = nullptr;
    BOOL(WINAPI* ChannelPlay)(DWORD handle, BOOL restart) = nullptr;
    BOOL(WINAPI* ChannelStop)(DWORD handle) = nullptr;
    int(WINAPI* ErrorGetCode)() = nullptr;
    DWORD(WINAPI* ChannelIsActive)(DWORD handle) = nullptr;
    DWORD(WINAPI* ChannelFlags)(DWORD handle, DWORD flags, DWORD mask) = nullptr;
    DWORD(WINAPI* PluginLoad)(const char* file, DWORD flags) = nullptr;
    QWORD(WINAPI* ChannelGetPosition)(DWORD handle, DWORD mode) = nullptr;
    double(WINAPI* ChannelBytes2Seconds)(DWORD handle, QWORD position) = nullptr;
    QWORD(WINAPI* ChannelGetLength)(DWORD handle, DWORD mode) = nullptr;
};

// The process-wide entry points; every one null until Load resolved it.
extern Functions g_functions;

// Loads bass.dll, resolves the entry points, starts the library and loads
// its plug-ins. Returns the module (or null) and whether it is usable.
HMODULE Load(bool* usable);
// Stops the library and unloads it.
void Unload(HMODULE module, bool usable);
}
