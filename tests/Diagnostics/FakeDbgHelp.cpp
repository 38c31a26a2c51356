// A DBGHELP.DLL of the tests' own: its MiniDumpWriteDump writes "FAKE", so
// a test sees which library wrote the dump.
#include <windows.h>

extern "C" __declspec(dllexport) BOOL WINAPI MiniDumpWriteDump(HANDLE, DWORD, HANDLE file, int, void*, void*,
                                                               void*)
{
    DWORD written = 0;
    return WriteFile(file, "FAKE", 4, &written, nullptr);
}
