// The crash path: minidump, the once-a-day restart for the report, the day
// of the last report and the exception log.
#include "Engine/CrashReport.h"

#include "Engine/Log.h"
#include "Engine/SystemUtils.h"

#include <dbghelp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Called by both exception filters once the dump or the log is written. Null means that no further
// step is taken.
CrashHookFunction g_pfnOnCrash = nullptr;
CrashHookFunction g_pfnOnReportSend = nullptr;

namespace
{
// IsReportSentToday and SaveReportDay share this place, so it must be set before either runs; a
// change in between would lose the day already stored.
HKEY g_hReportRoot = HKEY_LOCAL_MACHINE;
std::string g_strReportKey = "Software\\Quorvane\\Tickwell 3D Screensaver";

using MiniDumpWriteDumpFunction = BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE,
                                                PMINIDUMP_EXCEPTION_INFORMATION, PMINIDUMP_USER_STREAM_INFORMATION,
                                                PMINIDUMP_CALLBACK_INFORMATION);

std::string GetModulePath()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means that the path was cut off. An empty text is returned then, since
    // half a path would start or load the wrong file.
    if (length == 0 || length >= MAX_PATH)
        return std::string();
    return std::string(path, length);
}
}

void SetCrashReportTitle(const std::string& screensaverTitle)
{
    SetCrashReportKey(HKEY_LOCAL_MACHINE, "Software\\Quorvane\\" + screensaverTitle);
}

void SetCrashReportKey(HKEY root, const std::string& path)
{
    g_hReportRoot = root;
    g_strReportKey = path;
}

// From here on an unhandled exception goes to MiniDumpExceptionFilter and from there to
// OnUnhandledException. The error mode keeps Windows from showing its own fault box.
void InstallCrashHandler()
{
    SetErrorMode(SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(MiniDumpExceptionFilter);
    g_pfnOnCrash = OnUnhandledException;
}

// "/SHOWEXCEPTION=wallpaper" gives "wallpaper"; "/SHOWEXCEPTION=wallpaper2", a bare switch or no
// switch gives an empty text.
std::string GetReportLogMode(const std::string& processCommandLine)
{
    // Only the two names a crashed instance passes: the switch names a file
    // of the program's own, never a path.
    const std::string prefix = "/SHOWEXCEPTION=";
    const size_t at = processCommandLine.find(prefix);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + prefix.size();
    // With no blank or quote behind the word the end is npos; the length is then very large and
    // substr stops at the end of the text.
    const std::string word = processCommandLine.substr(start, processCommandLine.find_first_of(" \t\"", start) - start);
    return word == "screensaver" || word == "wallpaper" ? word : std::string();
}

// Runs in the instance that OnUnhandledException started and never returns: the process ends once
// the report has been dealt with.
void HandleShowException(const std::string& applicationName, const std::string& processCommandLine)
{
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    // The file the crashed instance wrote: its mode's own when the other
    // mode's instance had the usual one.
    const std::string log = LogFileName(applicationName, GetReportLogMode(processCommandLine));
    const std::vector<std::string> files = {std::string(system) + "\\" + log, GetMinidumpPath()};
    SendCrashReport(files, std::string());
    std::exit(1);
}

// The result ends in a backslash, in the fallback too, because GetMinidumpPath appends the file
// name directly.
std::string GetTempFolder()
{
    char folder[MAX_PATH] = {};
    const DWORD length = GetTempPathA(MAX_PATH, folder);
    if (length == 0 || length >= MAX_PATH)
        return ".\\";
    return std::string(folder, length);
}

// The name is fixed so that the crashed instance and the one started after it reach the same file
// without passing a path.
std::string GetMinidumpPath()
{
    return GetTempFolder() + "minidump" + ".dmp";
}

// "C:\App\saver.scr" gives "C:\App\DBGHELP.DLL". A path without a backslash gives an empty text,
// and WriteMinidump then goes straight to the plain library name.
std::string GetLocalDbgHelpPath(const std::string& modulePath)
{
    const size_t slash = modulePath.rfind('\\');
    if (slash == std::string::npos)
        return std::string();
    return modulePath.substr(0, slash + 1) + "DBGHELP.DLL";
}

// FALSE means that no dump was written, whichever step failed: library, function, file or the
// writing itself. An earlier dump at the same path is replaced.
BOOL WriteMinidump(EXCEPTION_POINTERS* pointers, const std::string& path)
{
    // The program folder's own DbgHelp first: it may be newer than the system's.
    HMODULE library = nullptr;
    const std::string local = GetLocalDbgHelpPath(GetModulePath());
    if (!local.empty())
        library = LoadLibraryA(local.c_str());
    if (!library)
        library = LoadLibraryA("DBGHELP.DLL");
    if (!library)
        return FALSE;
    auto write = reinterpret_cast<MiniDumpWriteDumpFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "MiniDumpWriteDump")));
    if (!write)
        return FALSE;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    MINIDUMP_EXCEPTION_INFORMATION information = {};
    // The exception is recorded for the calling thread, so this has to run on the thread that
    // failed, as it does inside the filter.
    information.ThreadId = GetCurrentThreadId();
    information.ExceptionPointers = pointers;
    information.ClientPointers = FALSE;
    // Without exception pointers the dump is still written, only with no exception record in it.
    const BOOL written = write(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal,
                               pointers ? &information : nullptr, nullptr, nullptr);
    CloseHandle(file);
    return written;
}

LONG WINAPI MiniDumpExceptionFilter(EXCEPTION_POINTERS* pointers)
{
    // The dump must come before the hook: OnUnhandledException ends the process and does not
    // return, so the value below matters only with another hook or none.
    const BOOL written = WriteMinidump(pointers, GetMinidumpPath());
    if (g_pfnOnCrash)
        g_pfnOnCrash();
    return written ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

// Six digits, day first: the fifth of March gives "0503" and two digits of the year. Only equality
// is ever tested, so the order of the parts does not matter.
std::string GetReportDay()
{
    char day[256] = {};
    if (GetDateFormatA(0, 0, nullptr, "ddMMyy", day, sizeof(day)) <= 0)
        return std::string();
    return day;
}

bool IsReportSentToday()
{
    std::string stored;
    RegistryReadString(g_hReportRoot, g_strReportKey, "LastErrorReportTime", &stored, true);
    const std::string today = GetReportDay();
    // The read may fail and leave the stored text empty. Testing today's text first keeps two
    // empty texts from passing for a report already sent.
    return !today.empty() && stored == today;
}

// The path is quoted because it may hold blanks. An empty mode leaves out the equals sign as well,
// and GetReportLogMode then finds no mode: "C:\My App\a.scr" with mode wallpaper ends in
// /SHOWEXCEPTION=wallpaper.
std::string BuildRestartCommandLine(const std::string& programPath, const std::string& logFile)
{
    const std::string mode = LogFileModeOf(logFile);
    return "\"" + programPath + "\" /SHOWEXCEPTION" + (mode.empty() ? std::string() : "=" + mode);
}

// Hands the report to a new process, since the crashed one may be too damaged to show a dialog.
// Every path through it ends the process with code 1.
void OnUnhandledException()
{
    // One report a day is enough: later crashes on the same day end without a new instance.
    if (IsReportSentToday())
        std::exit(1);
    const std::string program = GetModulePath();
    if (program.empty())
        std::exit(1);
    // The new instance reads the log: it must be complete and closed.
    const std::string logFile = g_Log.GetFileName();
    g_Log.Close();
    std::string commandLine = BuildRestartCommandLine(program, logFile);

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process = {};
    // With no program name given, Windows takes it from the start of the command line, which is
    // why the quotes around the path matter.
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process))
    {
        // Closing the handles only gives up this process's hold on them; the new instance runs on.
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        std::exit(1);
    }
    // No new instance: offer the report from here.
    SendCrashReport({logFile, GetMinidumpPath()}, std::string());
    std::exit(1);
}

// The day goes where IsReportSentToday looks for it. The key is created if it does not exist, and
// if that fails nothing is stored and the next crash may offer a report again.
void SaveReportDay()
{
    const std::string today = GetReportDay();
    HKEY key = nullptr;
    if (RegCreateKeyExA(g_hReportRoot, g_strReportKey.c_str(), 0, const_cast<char*>(""), REG_OPTION_NON_VOLATILE,
                        KEY_WOW64_64KEY | KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The size of a REG_SZ value includes the terminating zero: 7 bytes for six digits.
    RegSetValueExA(key, "LastErrorReportTime", 0, REG_SZ, reinterpret_cast<const BYTE*>(today.c_str()),
                   static_cast<DWORD>(today.size() + 1));
    // Flushing puts the value on disk now, without waiting for the system's own lazy write.
    RegFlushKey(key);
    RegCloseKey(key);
}

// A filter that writes the exception, stack and registers to the log instead of a dump. Missing
// pointers skip these lines, but the hook is still called.
LONG WINAPI LogException(EXCEPTION_POINTERS* pointers)
{
    g_Log.SetLineLimit(-1);
    if (pointers && pointers->ExceptionRecord && pointers->ContextRecord)
    {
        const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
        const CONTEXT* context = pointers->ContextRecord;
        LogPrintf("Exception Address: <0x%llx>\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record->ExceptionAddress)));
        LogPrintf("Exception Code: %lx\n", static_cast<unsigned long>(record->ExceptionCode));
        LogPrintf("Stack:\n");
        // 40 lines of ten 32-bit words from the stack pointer; a word that
        // lies beyond the thread's stack is shown as 0 instead of being read.
        const uintptr_t sp = static_cast<uintptr_t>(context->Rsp);
        // The committed region that holds the stack pointer bounds the read.
        MEMORY_BASIC_INFORMATION region = {};
        uintptr_t high = 0;
        // If the query fails, or the stack pointer lies outside committed memory, high stays 0 and
        // all 400 words are shown as 0.
        if (VirtualQuery(reinterpret_cast<const void*>(sp), &region, sizeof(region)) == sizeof(region) &&
            region.State == MEM_COMMIT)
            high = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        const bool sameStack = high != 0;
        for (int line = 0; line < 40; ++line)
        {
            std::string text;
            for (int i = 0; i < 10; ++i)
            {
                const uintptr_t address = sp + static_cast<uintptr_t>(line * 10 + i) * 4;
                unsigned value = 0;
                if (sameStack && address + 4 <= high)
                    std::memcpy(&value, reinterpret_cast<const void*>(address), 4);
                char word[16];
                std::snprintf(word, sizeof(word), "0x%08x ", value);
                text += word;
            }
            LogPrintf("%s\n", text.c_str());
        }
        LogPrintf("\n");
        LogPrintf("Registers: \n");
        LogPrintf("RAX: 0x%llx\tRBX: 0x%llx\tRCX: 0x%llx\tRDX: 0x%llx\n", context->Rax, context->Rbx, context->Rcx,
                  context->Rdx);
        LogPrintf("RDI: 0x%llx\tRSI: 0x%llx\tRBP: 0x%llx\tRIP: 0x%llx\tRSP: 0x%llx\n", context->Rdi, context->Rsi,
                  context->Rbp, context->Rip, context->Rsp);
        LogPrintf("SegCS: 0x%x\tSegDS: 0x%x\tFlags: 0x%lx\n", context->SegCs, context->SegDs,
                  static_cast<unsigned long>(context->EFlags));
    }
    // The hook comes last because OnUnhandledException closes the log; whatever should be in the
    // report has to be written before this call.
    if (g_pfnOnCrash)
        g_pfnOnCrash();
    return EXCEPTION_EXECUTE_HANDLER;
}
