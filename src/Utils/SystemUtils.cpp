/*
 * Answers questions about Windows, the processor and the user, and also handles registry values,
 * files, program starts and angles. The registry readers share OpenValue, which checks type and
 * size first; they then fetch the data, close the key and check again. Functions that a Windows
 * version may lack are looked up at run time and tested for null. Failure is reported through the
 * return value, and the functions keep no state between calls; CCpuSpeed alone stores a result,
 * measured when it is constructed.
 */
#include "Engine/SystemUtils.h"

#include "Engine/FormatString.h"
#include "Engine/Log.h"

#include <shellapi.h>
#include <x86intrin.h>

#include <cstdio>
#include <cstring>

namespace
{
// The module must already be loaded, as kernel32 is in every Windows program. The result is null
// when the function is not exported, so callers test it before the call.
template <class Fn>
Fn LookUp(const char* module, const char* name)
{
    FARPROC proc = GetProcAddress(GetModuleHandleA(module), name);
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(proc));
}

// Opens a key for reading and checks the type and size of one value; the
// key is returned open on success.
bool OpenValue(HKEY root, const std::string& path, const std::string& name, bool view64,
               DWORD wantedType, HKEY* key, DWORD* size)
{
    // After a false return there is no key left for the caller to close. A missing key or value is
    // silent, while a wrong type or size is logged.
    if (RegOpenKeyExA(root, path.c_str(), 0, RegistryAccess(KEY_READ, view64), key) != ERROR_SUCCESS)
        return false;
    DWORD type = REG_NONE;
    *size = 0;
    // Without a data buffer the query gives the type and size alone.
    if (RegQueryValueExA(*key, name.c_str(), nullptr, &type, nullptr, size) != ERROR_SUCCESS)
    {
        RegCloseKey(*key);
        return false;
    }
    // A string may have any size, even zero; a REG_DWORD must fill exactly four bytes.
    bool sizeOk = wantedType != REG_DWORD || *size == sizeof(DWORD);
    if (type != wantedType || !sizeOk)
    {
        LogPrintf("Registry value \"%s\" of \"%s\" has type %lu and %lu bytes; expected %s\n",
                  name.c_str(), path.c_str(), type, *size,
                  wantedType == REG_DWORD ? "a REG_DWORD of 4 bytes" : "a REG_SZ");
        RegCloseKey(*key);
        return false;
    }
    return true;
}

// Ticks of the processor's time-stamp counter over one step.
template <class Step>
long long CountTicks(Step step)
{
    unsigned long long before = __rdtsc();
    step();
    return static_cast<long long>(__rdtsc() - before);
}

// Spins on the performance counter instead of sleeping. Returns at once when the counter is not
// available.
void BusyWait(int milliseconds, bool baselineOnly)
{
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency))
        return;
    // Dividing first gives whole counts per millisecond: at 10,000,000 counts a second, 50 ms is
    // 10,000 * 50 = 500,000 counts.
    const LONGLONG target = frequency.QuadPart / 1000 * milliseconds;
    LARGE_INTEGER start, now;
    QueryPerformanceCounter(&start);
    // Hardly any time has passed at the first read, so the difference is not the target and the
    // loop normally ends after one pass.
    if (baselineOnly)
    {
        // The same set-up and one more read: what the measurement itself costs.
        do
            QueryPerformanceCounter(&now);
        while (now.QuadPart - start.QuadPart == target);
        return;
    }
    do
        QueryPerformanceCounter(&now);
    while (now.QuadPart - start.QuadPart < target);
}
}

bool IsWindows64Bit()
{
#ifdef _WIN64
    // A 64-bit program runs only on 64-bit Windows; WOW64 would say "no".
    return true;
#else
    auto getNativeSystemInfo = LookUp<void(WINAPI*)(LPSYSTEM_INFO)>("kernel32", "GetNativeSystemInfo");
    if (!getNativeSystemInfo)
        return false;
    SYSTEM_INFO info;
    getNativeSystemInfo(&info);
    auto isWow64Process = LookUp<BOOL(WINAPI*)(HANDLE, PBOOL)>("kernel32", "IsWow64Process");
    BOOL wow64 = FALSE;
    // True for a 32-bit program running under WOW64. A missing function or a failed call counts as
    // 32-bit Windows.
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

// GetSystemInfo describes the emulated x86 processor to a 32-bit program under WOW64, so the
// native call is preferred and the other one is the fallback.
WORD GetNativeProcessorArchitecture()
{
    SYSTEM_INFO system = {};
    if (auto native = LookUp<void(WINAPI*)(LPSYSTEM_INFO)>("kernel32", "GetNativeSystemInfo"))
        native(&system);
    else
        GetSystemInfo(&system);
    return system.wProcessorArchitecture;
}

bool IsProcessorX64()
{
    return GetNativeProcessorArchitecture() == PROCESSOR_ARCHITECTURE_AMD64;
}

// Version 6.0 gives 600 and fails, 6.1 gives 601 and passes, 10.0 gives 1000. GetVersionExA can
// report a newer Windows as 6.2 to a program without a matching manifest; that gives 602 and
// passes as well.
bool IsWindowsNtAbove600()
{
    OSVERSIONINFOA version = {};
    // The call fails unless the size is filled in beforehand.
    version.dwOSVersionInfoSize = sizeof(version);
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           version.dwMajorVersion * 100 + version.dwMinorVersion > 600;
}

// Reads the version from RtlGetVersion, whose answer does not depend on the program's manifest,
// and copies it field by field into the narrow structure. The pointer must not be null; on failure
// its target is left untouched.
bool GetVersionFromNtdll(OSVERSIONINFOEXA* version)
{
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (!ntdll)
        return false;
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
    auto getVersion =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOEXW wide = {};
    wide.dwOSVersionInfoSize = sizeof(wide);
    // Has to run before FreeLibrary, while the library is certain to be loaded. Zero is the
    // success status.
    const bool filled = getVersion && getVersion(&wide) == 0;
    FreeLibrary(ntdll);
    if (!filled)
        return false;
    *version = {};
    version->dwOSVersionInfoSize = sizeof(*version);
    version->dwMajorVersion = wide.dwMajorVersion;
    version->dwMinorVersion = wide.dwMinorVersion;
    version->dwBuildNumber = wide.dwBuildNumber;
    version->dwPlatformId = wide.dwPlatformId;
    // Stops one short of the array's end, so the zeroed last element remains as the NUL. Just the
    // low byte of each character is kept, which is enough for plain ASCII text.
    for (size_t i = 0; i + 1 < sizeof(version->szCSDVersion) && wide.szCSDVersion[i]; ++i)
        version->szCSDVersion[i] = static_cast<char>(wide.szCSDVersion[i] & 0xFF);
    version->wServicePackMajor = wide.wServicePackMajor;
    version->wServicePackMinor = wide.wServicePackMinor;
    version->wSuiteMask = wide.wSuiteMask;
    version->wProductType = wide.wProductType;
    version->wReserved = wide.wReserved;
    return true;
}

// Versions 10 and 0 with build 19045 give "10.0.19045"; a failure gives an empty text.
std::string GetOsVersionText()
{
    OSVERSIONINFOEXA version = {};
    if (!GetVersionFromNtdll(&version))
        return std::string();
    return FormatString("%i.%i.%i", static_cast<int>(version.dwMajorVersion), static_cast<int>(version.dwMinorVersion),
                        static_cast<int>(version.dwBuildNumber));
}

// Adds the 64-bit view only where Windows has one. A 64-bit program uses that view anyway, so the
// flag matters to 32-bit builds.
REGSAM RegistryAccess(REGSAM access, bool view64)
{
    if (view64 && IsWindows64Bit())
        access |= KEY_WOW64_64KEY;
    return access;
}

// Reads from HKEY_LOCAL_MACHINE in the 64-bit view. The target is written on success alone, so a
// default set by the caller survives a failure.
HRESULT RegistryReadDword(const std::string& path, const std::string& name, DWORD* value)
{
    HKEY key;
    DWORD size;
    // The null test comes first, so no key is opened that would then need closing.
    if (!value || !OpenValue(HKEY_LOCAL_MACHINE, path, name, true, REG_DWORD, &key, &size))
        return E_FAIL;
    DWORD type = REG_NONE, data = 0;
    size = sizeof(data);
    LONG read = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    bool closed = RegCloseKey(key) == ERROR_SUCCESS;
    // Type and size are checked again because the value can change after OpenValue looked at it.
    // The key is already closed here, whichever way the function returns.
    if (read != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(data) || !closed)
        return E_FAIL;
    *value = data;
    return S_OK;
}

HRESULT RegistryReadString(HKEY root, const std::string& path, const std::string& name,
                           std::string* value, bool view64)
{
    HKEY key;
    DWORD size;
    if (!value || !OpenValue(root, path, name, view64, REG_SZ, &key, &size))
        return E_FAIL;
    // One byte more than the data, so that the text always ends in a NUL;
    // the writer stores none.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    DWORD type = REG_NONE, got = size;
    LONG read = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                 reinterpret_cast<BYTE*>(buffer.data()), &got);
    bool closed = RegCloseKey(key) == ERROR_SUCCESS;
    if (read != ERROR_SUCCESS || type != REG_SZ || got > size || !closed)
        return E_FAIL;
    // Other writers may store the NUL: four bytes "abc" and NUL give three characters. With no
    // data the caller's string keeps its content and the result is still S_OK.
    if (got > 0)
        value->assign(buffer.data(), strnlen(buffer.data(), got));
    return S_OK;
}

// Creates the key when it is missing. The size passed leaves out the terminating NUL, which
// RegistryReadString allows for.
HRESULT RegistryWriteString(HKEY root, const std::string& path, const std::string& name,
                            const std::string& text, bool view64)
{
    HKEY key;
    char noClass[] = "";
    if (RegCreateKeyExA(root, path.c_str(), 0, noClass, REG_OPTION_NON_VOLATILE,
                        RegistryAccess(KEY_SET_VALUE, view64), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    LONG set = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                              static_cast<DWORD>(text.size()));
    // Asks for the change to be written to disk now; the result depends on the set call alone.
    if (set == ERROR_SUCCESS)
        RegFlushKey(key);
    RegCloseKey(key);
    return set == ERROR_SUCCESS ? S_OK : E_FAIL;
}

// A value that does not exist also gives E_FAIL, since there is nothing to delete.
HRESULT RegistryDeleteValue(const std::string& path, const std::string& name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return E_FAIL;
    LONG deleted = RegDeleteValueA(key, name.c_str());
    bool closed = RegCloseKey(key) == ERROR_SUCCESS;
    return deleted == ERROR_SUCCESS && closed ? S_OK : E_FAIL;
}

// Keeps the caller busy for about 50 ms. The span is 50,000 microseconds and ticks per microsecond
// are MHz: 150,000,000 ticks, less the baseline, divided by 50,000 give 3000.
int GetCpuSpeedMHz()
{
    long long measured = CountTicks([] { BusyWait(50, false); });
    long long baseline = CountTicks([] { BusyWait(50, true); });
    return static_cast<int>((measured - baseline) / 50000);
}

CCpuSpeed::CCpuSpeed() : m_iSpeedMHz(GetCpuSpeedMHz()) {}

// Both an empty and an unopenable file give 0; found, which may be null, tells them apart.
long GetFileSizeByName(const std::string& name, bool* found)
{
    FILE* file = fopen(name.c_str(), "rb");
    if (!file)
    {
        if (found)
            *found = false;
        return 0;
    }
    long position = ftell(file);
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, position, SEEK_SET);
    fclose(file);
    if (found)
        *found = true;
    return size;
}

// True for a directory as well, since it has attributes too.
bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Starts the program and returns without waiting for it. With useShell the shell chooses how to
// open the name, so it can also be a document.
bool LaunchProgram(const std::string& program, const std::string& arguments, bool useShell)
{
    if (useShell)
    {
        HINSTANCE result = ShellExecuteA(nullptr, nullptr, program.c_str(),
                                         arguments.empty() ? nullptr : arguments.c_str(), nullptr,
                                         SW_SHOWNORMAL);
        // ShellExecuteA returns a number above 32 for success, not a real handle.
        return reinterpret_cast<INT_PTR>(result) > 32;
    }
    // The program's path, quoted, is the first word of the command line, so
    // that a path with blanks names one file and the arguments reach the
    // program as its arguments. Without a program the arguments are the whole
    // command line.
    if (program.empty() && arguments.empty())
        return false;  // CreateProcess would fault on two null arguments
    std::string commandLine;
    if (!program.empty())
    {
        // A quote inside the path would end the quoted first word too early and turn the remainder
        // into arguments.
        if (program.find('"') != std::string::npos)
        {
            LogPrintf("LaunchProgram: refused a program path with a quote: %s\n", program.c_str());
            return false;
        }
        commandLine = "\"" + program + "\"";
        if (!arguments.empty())
            commandLine += " " + arguments;
    }
    else
        commandLine = arguments;
    // CreateProcess takes a command line it may write to, so it gets a copy with its own NUL.
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');

    STARTUPINFOA startup;
    memset(&startup, 0, sizeof(startup));
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process;
    memset(&process, 0, sizeof(process));
    // With a null program name Windows takes the program from the first word of the command line
    // and searches for it.
    if (!CreateProcessA(program.empty() ? nullptr : program.c_str(),
                        commandLine.empty() ? nullptr : writable.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process))
        return false;
    // Closing the handles does not end the new program; keeping them would leak two handles for
    // each start.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

bool Is24HourClock()
{
    // Room for one digit and its NUL; "1" stands for the 24-hour clock. A failed query answers
    // false.
    char text[2] = {};
    if (!GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, text, sizeof(text)))
        return false;
    return strcmp(text, "1") == 0;
}

bool IsUserAdmin()
{
    SID_IDENTIFIER_AUTHORITY authority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&authority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators))
        return false;
    BOOL member = FALSE;
    // The null token stands for the caller's own. The group must be enabled in it, so an
    // administrator running without elevation gets false.
    if (!CheckTokenMembership(nullptr, administrators, &member))
        member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

bool IsUserRegionNotUsOrBelize()
{
    DWORD geoId = 0;
    // LOCALE_RETURN_NUMBER makes the call store a binary number in the buffer instead of digits.
    // If it fails, the answer is true.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_RETURN_NUMBER | LOCALE_IGEOID,
                       reinterpret_cast<LPSTR>(&geoId), sizeof(geoId)))
    {
        if (geoId == 24 || geoId == 244)
            return false;
    }
    return true;
}

// Brings an angle in radians into the range from 0 up to, but not including, 2 pi. fmodf keeps the
// sign, so -1 stays -1 and becomes about 5.283 after the addition; 7 becomes about 0.717. A NaN or
// infinite angle fails the last comparison and gives 0.
float WrapAngle(float angle)
{
    const float twoPi = 6.2831855f;
    float r = fmodf(angle, twoPi);
    if (r < 0.0f)
        r += twoPi;
    // A tiny negative angle would round up to 2 pi itself.
    return r < twoPi ? r : 0.0f;
}
