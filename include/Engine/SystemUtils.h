#pragma once
// Free functions over Windows services: the registry view, registry reads
// and writes, the processor clock, a text-file splitter over the storage
// layer, a program launcher, locale and group-membership tests and a few
// small helpers.

#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

// True on 64-bit Windows: for a 32-bit program when it runs under WOW64, for
// a 64-bit program always.
bool IsWindows64Bit();

// The processor architecture of the machine (PROCESSOR_ARCHITECTURE_*):
// GetNativeSystemInfo where kernel32 has it, else GetSystemInfo.
WORD GetNativeProcessorArchitecture();
// True when the machine's processor is x64.
bool IsProcessorX64();
// True on an NT platform later than Windows Vista (major * 100 + minor above
// 600), as GetVersionExA reports it.
bool IsWindowsNtAbove600();
// Fills the record through ntdll's RtlGetVersion (loaded by name and freed
// again), which reports the real version whatever the program's manifest
// says; the service-pack text takes the low byte of each UTF-16 unit. False
// when ntdll or the function cannot be found or the call fails.
bool GetVersionFromNtdll(OSVERSIONINFOEXA* version);
// "major.minor.build" of that record, as the analytics report it; empty when
// the version cannot be had.
std::string GetOsVersionText();

// The access rights for a registry call: KEY_WOW64_64KEY is added when the
// view is asked for and Windows is 64-bit.
REGSAM RegistryAccess(REGSAM access, bool view64);

// Registry helpers: S_OK on success, E_FAIL on any failure (the caller keeps
// its default). A value of the wrong type or length is logged.

// A REG_DWORD under HKEY_LOCAL_MACHINE, 64-bit view.
HRESULT RegistryReadDword(const std::string& path, const std::string& name, DWORD* value);
// A REG_SZ: out gets the data up to its first NUL; an empty value leaves out
// as it was.
HRESULT RegistryReadString(HKEY root, const std::string& path, const std::string& name,
                           std::string* value, bool view64);
// Creates the key when needed and stores the text as REG_SZ without a
// terminating NUL.
HRESULT RegistryWriteString(HKEY root, const std::string& path, const std::string& name,
                            const std::string& text, bool view64);
// Deletes a value under HKEY_LOCAL_MACHINE (default view).
HRESULT RegistryDeleteValue(const std::string& path, const std::string& name);

// The processor clock in MHz, measured over a 50 ms busy wait.
int GetCpuSpeedMHz();

struct CCpuSpeed
{
    CCpuSpeed();
    int m_iSpeedMHz = -1;
};

// Size of a file in bytes; 0 (and found false) when it cannot be opened.
long GetFileSizeByName(const std::string& name, bool* found = nullptr);
// True for an existing file or folder.
bool FileExists(const std::string& path);

// Starts a program: through the shell (ShellExecute) or as a process with the
// program's path quoted as the first word of its command line. True when it
// started.
bool LaunchProgram(const std::string& program, const std::string& arguments, bool useShell);

bool Is24HourClock();
bool IsUserAdmin();
bool IsUserRegionNotUsOrBelize();

// Reads a text through the main storage and splits it at every "\n" and
// every "\r" (a CR LF line end gives an empty line between the two lines).
// A file that is missing or empty is logged and leaves lines unchanged.
// Built with the storage layer (library Storage).
void LoadStringsFile(const std::string& name, std::vector<std::string>* lines);

// The angle in [0, 2 pi).
float WrapAngle(float angle);

// Cosine blend from a (t = 0) to b (t = 1); for floats and for vectors with
// the usual arithmetic (D3DXVECTOR3 among them).
template <class T>
T CosineInterpolate(const T& a, const T& b, float t)
{
    const float f = (cosf(-(1.0f - t) * 3.1415927f) + 1.0f) * 0.5f;
    return a * (1.0f - f) + b * f;
}
