#pragma once
// A stand-in for the desktop shell's windows, which Wine does not have: a
// full-screen "Progman" window titled "Program Manager" holding the icon view
// ("SHELLDLL_DefView" with a "SysListView32" child). On message 0x052C it
// does what the shell does: the icon view moves into a new top-level
// "WorkerW", and a second "WorkerW" behind it (painted in the wallpaper
// colour) becomes the window behind the icons; with lParam 1 it paints its
// desktop windows again. With spawnWorkers false it answers the message
// without making them (a shell that never does).
// A "Shell_TrayWnd" is the notification area: it keeps the icons that
// programs add through Shell_NotifyIcon (which reaches the taskbar as
// WM_COPYDATA), so that a test can count them and tell dead ones (whose
// window is gone), and passes mouse clicks on an icon to its program's
// callback message as the shell does, in the form of the icon's version.
// Visible, the icon view shows desktop icons over whatever lies behind it
// (its window keeps only the icons' shapes) and the taskbar shows the icons
// along the bottom of the screen; hidden (the tests' default), the screen
// shows only the desktop's colours and what is drawn into them.
// The windows live on a thread of their own with its own message loop.

#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>

class StandInShell
{
public:
    static constexpr COLORREF kWallpaperColor = RGB(0, 200, 0);
    static constexpr COLORREF kProgmanColor = RGB(40, 0, 120);

    struct Options
    {
        bool bSpawnWorkers = true;
        bool bVisible = false;
        COLORREF crProgman = kProgmanColor;
        COLORREF crWallpaper = kWallpaperColor;
    };

    explicit StandInShell(bool spawnWorkers = true);
    explicit StandInShell(const Options& options);
    ~StandInShell();
    StandInShell(const StandInShell&) = delete;
    StandInShell& operator=(const StandInShell&) = delete;

    HWND Progman() const { return m_hProgman; }
    HWND IconWorker() const { return m_hIconWorker; }
    HWND WallpaperWorker() const { return m_hWallpaperWorker; }
    HWND IconView() const { return m_hDefView; }
    int SpawnMessages() const { return m_iSpawnMessages; }
    int RedrawMessages() const { return m_iRedrawMessages; }
    HWND Tray() const { return m_hTray; }
    // Icons in the notification area, and those among them whose window no
    // longer exists (left by a program that ended without removing them).
    int TrayIcons() const;
    int DeadTrayIcons() const;
    // Where the taskbar shows an icon, in screen coordinates (the order they
    // were added in); empty when there is no such icon.
    RECT TrayIconRect(int index) const;

private:
    struct TrayIcon
    {
        HWND hOwner = nullptr;
        UINT uId = 0;
        UINT uCallbackMessage = 0;
        UINT uVersion = 0;
        HICON hIcon = nullptr;
    };

    static DWORD WINAPI ThreadMain(void* self);
    static LRESULT CALLBACK ProgmanProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK DesktopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK IconViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK TrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Run();
    void Spawn();
    BOOL OnNotifyIcon(const COPYDATASTRUCT* data);
    void OnTrayMouse(UINT message, LPARAM lParam);
    void PaintTray(HDC dc);
    void PaintIconView(HWND window, HDC dc);
    HRGN DesktopIconsRegion();
    RECT TrayIconRectLocked(size_t index) const;

    Options m_Options;
    HANDLE m_hThread = nullptr;
    DWORD m_dwThreadId = 0;
    HANDLE m_hReady = nullptr;
    HWND m_hProgman = nullptr;
    HWND m_hDefView = nullptr;
    HWND m_hListView = nullptr;
    HWND m_hIconWorker = nullptr;
    HWND m_hWallpaperWorker = nullptr;
    HWND m_hTray = nullptr;
    HFONT m_hFont = nullptr;
    std::vector<HICON> m_DesktopIcons;
    mutable std::mutex m_TrayLock;
    std::vector<TrayIcon> m_TrayIcons;
    std::atomic<int> m_iSpawnMessages{0};
    std::atomic<int> m_iRedrawMessages{0};
};
