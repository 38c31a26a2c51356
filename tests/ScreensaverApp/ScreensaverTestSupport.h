/*
 * Lets tests run the screensaver application against the real registry and log without leaving
 * traces behind. A registry guard is built first and records a key's values. The test then clears
 * and writes values, builds an application object that reads them, and looks at the re-exported
 * members or at the log text added since a mark. When the guard goes out of scope it puts the key
 * back, so it has to outlive whatever the test does to that key. Its methods open and close the
 * key for each call, so no handle is held in between.
 */
#pragma once
// Test support of the screensaver application: an application object with
// an empty scene whose members the tests reach, the log text written since
// a mark, and a guard that saves values of a real registry key and puts
// them back.

#include "Engine/Log.h"
#include "Engine/ScreensaverApp.h"

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

// The scene hooks succeed without doing anything, so tests exercise the code around the scene. The
// using-declarations in this public section give access to the base classes' own members, so a
// test changes the application's real state and not a copy.
class CTestScreensaverApp : public CScreensaverApp
{
public:
    // The base constructor sees only the command line; the names are assigned after it has run.
    // With the default name the title becomes "Tickwell 3D Screensaver", the last part of
    // kRealSettingsKey. The short name stays the same whatever name is passed.
    explicit CTestScreensaverApp(const std::string& commandLine = std::string(),
                                 const std::string& name = "Tickwell")
        : CScreensaverApp(commandLine)
    {
        m_strApplicationName = name;
        m_strScreensaverTitle = name + " 3D Screensaver";
        m_strWallpaperTitle = name + " 3D Animated Wallpaper";
        m_strShortName = "tickwell";
    }
    void SetBackBufferWidthForTest(UINT width) { m_d3dsdBackBuffer.Width = width; }
    HRESULT LoadScene() override { return S_OK; }
    void ReleaseSceneDeviceObjects() override {}
    HRESULT RenderSceneContent() override { return S_OK; }

    using CD3DApplication::BuildAdapterList;
    using CD3DApplication::GetD3DFormatName;
    using CD3DApplication::m_Adapters;
    using CD3DApplication::m_bMultiHead;
    using CD3DApplication::m_bVSync;
    using CD3DApplication::m_bWindowOnEveryMonitor;
    using CD3DApplication::m_bWindowed;
    using CD3DApplication::m_d3dCaps;
    using CD3DApplication::m_dwNumAdapters;
    using CD3DApplication::m_iAntialiasingLevel;
    using CD3DApplication::m_iAntialiasingMode;
    using CD3DApplication::m_iDisableMonitorSleep;
    using CD3DApplication::m_iSelectedAdapter;
    using CD3DApplication::m_pD3D;
    using CD3DApplication::m_pd3dDevice;
    using CScreensaverApp::m_bFDisabled;
    using CScreensaverApp::m_bShowFPSChanged;
    using CScreensaverApp::m_bWidescreen;
    using CScreensaverApp::m_bWidescreenChanged;
    using CScreensaverApp::m_iFrameCount;
    using CScreensaverApp::m_iShowFPS;
    using CScreensaverApp::m_Settings;
    using CScreensaverApp::m_strScreensaverTitle;
    using CScreensaverApp::m_Tuning;
};

// The log text written from construction on.
class CLogMark
{
public:
    // Only the length of the log is kept, so the log must not shrink while a mark is in use:
    // substr throws when the start lies beyond the end.
    CLogMark() : m_Start(g_Log.GetText().size()) {}
    std::string Since() const { return g_Log.GetText().substr(m_Start); }

private:
    size_t m_Start;
};

// Saves values of a key (all of them, or the named ones) in the 64-bit view
// and writes them back on destruction; values that did not exist are
// removed again, and a key that did not exist is deleted.
class CRegistryGuard
{
public:
    // An empty name list means the whole key. m_bAll is settled in the initialiser list because
    // the enumeration below fills the same names vector, after which it would no longer be empty.
    CRegistryGuard(HKEY root, const std::string& path, std::vector<std::string> names = {})
        : m_hRoot(root), m_strPath(path), m_bAll(names.empty())
    {
        HKEY key;
        m_bKeyExisted = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS;
        if (m_bKeyExisted)
        {
            if (m_bAll)
            {
                char name[16384];
                for (DWORD i = 0;; ++i)
                {
                    // The call overwrites length with the length of the name it found, so it must
                    // be set back to the buffer size before each call.
                    DWORD length = sizeof(name);
                    if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                        break;
                    names.emplace_back(name, length);
                }
            }
            // Type and bytes are both kept, so a value of another type than text also comes back
            // unchanged. For a key that did not exist, the named values are still listed as
            // absent, which tells Clear what to delete later.
            for (const std::string& name : names)
                m_Saved.push_back(Read(key, name));
            RegCloseKey(key);
        }
        else
            for (const std::string& name : names)
                m_Saved.push_back({name, std::nullopt, 0});
    }
    ~CRegistryGuard() { Restore(); }
    // A copy would restore the key a second time, possibly over values written after the first
    // restore.
    CRegistryGuard(const CRegistryGuard&) = delete;
    CRegistryGuard& operator=(const CRegistryGuard&) = delete;

    // Removes the saved values (or, for a whole key, every value).
    void Clear() const
    {
        HKEY key;
        if (RegOpenKeyExA(m_hRoot, m_strPath.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
            return;
        // A whole-key guard also removes values added since construction. A guard with names
        // touches only those, so a test must name each value it is going to write.
        if (m_bAll)
            RemoveAllValues(key);
        else
            for (const Saved& value : m_Saved)
                RegDeleteValueA(key, value.strName.c_str());
        RegCloseKey(key);
    }
    bool SetText(const std::string& name, const std::string& text) const
    {
        return Write(name, REG_SZ, text.data(), static_cast<DWORD>(text.size()));
    }
    bool Write(const std::string& name, DWORD type, const void* data, DWORD size) const
    {
        HKEY key;
        // Creating opens the key if it exists, so writing, and with it restoring, also works after
        // a test has deleted the key itself.
        if (RegCreateKeyExA(m_hRoot, m_strPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return false;
        bool ok = RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }
    // The text of a value; nullopt when it is missing.
    std::optional<std::string> Get(const std::string& name) const
    {
        HKEY key;
        if (RegOpenKeyExA(m_hRoot, m_strPath.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
            return std::nullopt;
        // A missing key and a missing value both give nullopt. The bytes come back as stored,
        // including a terminating NUL if there is one, so callers cut the text before comparing.
        Saved value = Read(key, name);
        RegCloseKey(key);
        return value.data;
    }

private:
    struct Saved
    {
        std::string strName;
        std::optional<std::string> data;
        DWORD dwType;
    };

    static Saved Read(HKEY key, const std::string& name)
    {
        // The first query asks only for the type and size, so that the buffer can be allocated to
        // fit before the second one fetches the data.
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return {name, std::nullopt, 0};
        std::string data(size, '\0');
        RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        data.resize(size);
        return {name, data, type};
    }
    static void RemoveAllValues(HKEY key)
    {
        char name[16384];
        for (;;)
        {
            // Index 0 is asked for each time because a deletion moves the remaining values down; a
            // rising index would skip every second one.
            DWORD length = sizeof(name);
            if (RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            // Without this exit a value that cannot be deleted would be found at index 0 forever.
            if (RegDeleteValueA(key, name) != ERROR_SUCCESS)
                break;
        }
    }
    void Restore() const
    {
        // Clearing comes first so that values the test added disappear; writing back alone would
        // only overwrite the saved ones.
        Clear();
        for (const Saved& value : m_Saved)
            if (value.data)
                Write(value.strName, value.dwType, value.data->data(), static_cast<DWORD>(value.data->size()));
        // If the key was absent, no saved value has data, so the loop above has not created it
        // again. Windows refuses to delete a key that still has subkeys, so such a key stays.
        if (!m_bKeyExisted)
            RegDeleteKeyExA(m_hRoot, m_strPath.c_str(), KEY_WOW64_64KEY, 0);
    }

    HKEY m_hRoot;
    std::string m_strPath;
    bool m_bAll;
    bool m_bKeyExisted = false;
    std::vector<Saved> m_Saved;
};

inline const char* const kRealSettingsKey = "Software\\Quorvane\\Tickwell 3D Screensaver";
inline const char* const kMakerKey = "Software\\Quorvane";
