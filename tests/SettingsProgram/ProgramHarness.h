#pragma once
// Runs the real screensaver file and finds its windows; keeps the shared
// registry values it reads and writes as they were before each test.

#include <windows.h>

#include "WaitFor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace harness
{
inline const std::string kSettingsKey = "Software\\Quorvane\\Tickwell 3D Screensaver";
inline const char* const kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

inline std::string WorkingFolder()
{
    char folder[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, folder);
    return std::string(folder) + "\\";
}

struct RawValue
{
    std::string name;
    DWORD type;
    std::string data;
};

// Every value of a key (no subkeys), 64-bit view.
inline std::vector<RawValue> ReadValues(HKEY root, const std::string& path)
{
    std::vector<RawValue> values;
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return values;
    std::vector<BYTE> data(65536);
    for (DWORD i = 0;; ++i)
    {
        char name[16384];
        DWORD nameSize = sizeof(name);
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        LONG result = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data.data(), &dataSize);
        if (result == ERROR_MORE_DATA)
        {
            // A longer value: read again with room for it.
            data.resize(dataSize);
            nameSize = sizeof(name);
            result = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data.data(), &dataSize);
        }
        if (result != ERROR_SUCCESS)
            break;
        values.push_back({name, type, std::string(reinterpret_cast<char*>(data.data()), dataSize)});
    }
    RegCloseKey(key);
    return values;
}

// The text of a REG_SZ value up to its first NUL; "(missing)" when there is
// none.
inline std::string Value(const std::string& name, HKEY root = HKEY_LOCAL_MACHINE,
                         const std::string& path = kSettingsKey)
{
    for (const RawValue& v : ReadValues(root, path))
        if (v.name == name)
            return v.data.substr(0, v.data.find('\0'));
    return "(missing)";
}

inline void SetValue(const std::string& name, const std::string& text, HKEY root = HKEY_LOCAL_MACHINE,
                     const std::string& path = kSettingsKey)
{
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                                             nullptr, &key, nullptr));
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                   static_cast<DWORD>(text.size()));
    RegCloseKey(key);
}

inline void DeleteValue(const std::string& name, HKEY root, const std::string& path)
{
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
}

inline void DeleteSettingsKey()
{
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kSettingsKey.c_str());
}

// The settings key and the start-with-Windows value are the program's own
// fixed places: each test starts without them and the values found before
// are put back afterwards.
class ProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Saved = ReadValues(HKEY_LOCAL_MACHINE, kSettingsKey);
        m_strRun = Value("QuorvaneAnimatedWallpaper", HKEY_CURRENT_USER, kRunKey);
        DeleteSettingsKey();
        DeleteValue("QuorvaneAnimatedWallpaper", HKEY_CURRENT_USER, kRunKey);
    }
    void TearDown() override
    {
        if (m_hProcess)
        {
            if (WaitForSingleObject(m_hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_hProcess, 99);
            CloseHandle(m_hProcess);
        }
        DeleteSettingsKey();
        for (const RawValue& v : m_Saved)
        {
            HKEY key;
            if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey.c_str(), 0, nullptr, 0,
                                KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr) == ERROR_SUCCESS)
            {
                RegSetValueExA(key, v.name.c_str(), 0, v.type, reinterpret_cast<const BYTE*>(v.data.data()),
                               static_cast<DWORD>(v.data.size()));
                RegCloseKey(key);
            }
        }
        if (m_strRun == "(missing)")
            DeleteValue("QuorvaneAnimatedWallpaper", HKEY_CURRENT_USER, kRunKey);
        else
            SetValue("QuorvaneAnimatedWallpaper", m_strRun, HKEY_CURRENT_USER, kRunKey);
    }

    // Starts the program with the arguments after its quoted path.
    void Start(const std::string& program, const std::string& arguments, const std::string& folder = "")
    {
        std::string line = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   folder.empty() ? nullptr : folder.c_str(), &startup, &process))
            << program << " error " << GetLastError();
        CloseHandle(process.hThread);
        m_hProcess = process.hProcess;
        m_dwProcessId = process.dwProcessId;
    }

    // Answers this thread's messages (the program's dialog may own a window
    // of this thread and send it messages) for up to the time given, or
    // until the program ends.
    void PumpMessages(DWORD milliseconds)
    {
        MsgWaitForMultipleObjects(m_hProcess ? 1 : 0, &m_hProcess, FALSE, milliseconds, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }

    // Waits for a condition that the program brings about, answering this
    // thread's messages between looks (every pauseMs): true when it holds;
    // false when the program ended, or stopped making progress, without it.
    template <class F> bool WaitForProgram(F condition, DWORD pauseMs = 20)
    {
        return TestCommon::WaitForProgram(m_hProcess, condition, [this, pauseMs] { PumpMessages(pauseMs); });
    }

    // The exit code once the program has ended; -1 when it stopped making
    // progress without ending.
    int WaitForExit()
    {
        if (!WaitForProgram([this] { return WaitForSingleObject(m_hProcess, 0) == WAIT_OBJECT_0; }))
            return -1;
        DWORD code = 0;
        GetExitCodeProcess(m_hProcess, &code);
        return static_cast<int>(code);
    }

    // A visible top-level dialog of the program with that caption (any
    // caption when empty) other than the one given; null when it has none
    // now.
    HWND VisibleDialog(const std::string& caption, HWND other = nullptr) const
    {
        struct Search
        {
            DWORD pid;
            const std::string* caption;
            HWND other;
            HWND found;
        } search = {m_dwProcessId, &caption, other, nullptr};
        EnumWindows(
            [](HWND window, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                DWORD pid = 0;
                GetWindowThreadProcessId(window, &pid);
                char className[64] = {}, text[256] = {};
                GetClassNameA(window, className, sizeof(className));
                GetWindowTextA(window, text, sizeof(text));
                if (pid == s->pid && window != s->other && IsWindowVisible(window) &&
                    strcmp(className, "#32770") == 0 && (s->caption->empty() || *s->caption == text))
                {
                    s->found = window;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // The dialog of that caption once the program shows it; null when the
    // program ended, or stopped making progress, without showing it.
    HWND FindDialog(const std::string& caption)
    {
        HWND found = nullptr;
        WaitForProgram([&] { return (found = VisibleDialog(caption)) != nullptr; });
        return found;
    }

    HANDLE m_hProcess = nullptr;
    DWORD m_dwProcessId = 0;
    std::vector<RawValue> m_Saved;
    std::string m_strRun;
};

inline std::string Text(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

inline bool CopyProgram(const std::string& from, const std::string& to)
{
    return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

#ifdef STAND_IN_RENDERER
// A folder of the working folder with a copy of the screensaver file and,
// when asked, the stand-in renderer beside it; its path with a backslash.
inline std::string MakeInstall(const std::string& name, bool withRenderer)
{
    const std::string folder = WorkingFolder() + name + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    DeleteFileA((folder + "launch-record.txt").c_str());
    DeleteFileA((folder + "Tickwell 3D Screensaver.exe").c_str());
    EXPECT_TRUE(CopyProgram(SCREENSAVER_FILE, folder + "Tickwell 3D Screensaver.scr"));
    if (withRenderer)
    {
        EXPECT_TRUE(CopyProgram(STAND_IN_RENDERER, folder + "Tickwell 3D Screensaver.exe"));
    }
    return folder;
}
#endif
}
