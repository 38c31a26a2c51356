/*
 * Plays the parts of the Windows desktop shell that a wallpaper program talks to: the Progman
 * window, the pair of WorkerW windows and the notification area. The constructor starts a thread
 * that makes the windows and then pumps their messages, and it waits until that thread reports
 * ready. Messages from the program under test arrive in the window procedures on that thread,
 * which count them, spawn the workers or keep the list of icons. The destructor ends the loop, and
 * the thread destroys its own windows.
 */
#include "StandInShell.h"

#include <shellapi.h>

#include <initializer_list>

namespace
{
// The window procedures are static and get no object pointer, so they reach the shell through
// this. It holds one shell at a time.
StandInShell* g_pShell = nullptr;

// For a second shell in the same process the name is already taken, RegisterClassA fails, and the
// first registration with its procedure and colour stays in use.
void RegisterClassOnce(const char* name, WNDPROC proc, COLORREF color)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    wc.hbrBackground = CreateSolidBrush(color);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
}
}  // namespace

StandInShell::StandInShell(bool spawnWorkers) : m_bSpawnWorkers(spawnWorkers)
{
    g_pShell = this;
    // Manual reset, set by Run once the windows and the message queue exist.
    m_hReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hThread = CreateThread(nullptr, 0, &StandInShell::ThreadMain, this, 0, &m_dwThreadId);
    WaitForSingleObject(m_hReady, 10000);
}

StandInShell::~StandInShell()
{
    // WM_QUIT goes to the thread and not to a window, because only the thread that made the
    // windows can destroy them. g_pShell is cleared after the wait, so messages sent during the
    // teardown still find the shell.
    PostThreadMessageA(m_dwThreadId, WM_QUIT, 0, 0);
    WaitForSingleObject(m_hThread, 10000);
    CloseHandle(m_hThread);
    CloseHandle(m_hReady);
    g_pShell = nullptr;
}

DWORD WINAPI StandInShell::ThreadMain(void* self)
{
    static_cast<StandInShell*>(self)->Run();
    return 0;
}

// A redraw request is also counted as a spawn message, so the redraw count is a subset: 13 with
// lParam 0, then 13 with lParam 1, gives two spawn messages and one redraw. The workers are made
// on the first 13 only.
LRESULT CALLBACK StandInShell::ProgmanProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == 0x052C && g_pShell)
    {
        ++g_pShell->m_iSpawnMessages;
        if (lParam == 1)
            ++g_pShell->m_iRedrawMessages;
        if (wParam == 13 && g_pShell->m_bSpawnWorkers && !g_pShell->m_hWallpaperWorker)
            g_pShell->Spawn();
        // lParam 1 asks the shell to paint its desktop again.
        if (lParam == 1)
            for (HWND desktop : {g_pShell->m_hWallpaperWorker, g_pShell->m_hProgman})
                if (desktop)
                    RedrawWindow(desktop, nullptr, nullptr,
                                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK StandInShell::TrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COPYDATA && g_pShell)
    {
        // The system's packing of an icon's data starts with the owner
        // window (32 bits) and the icon id; dwData is the NIM_ command.
        const COPYDATASTRUCT* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (!data || !data->lpData || data->cbData < 2 * sizeof(UINT))
            return FALSE;
        const UINT* fields = static_cast<const UINT*>(data->lpData);
        const std::pair<HWND, UINT> icon(reinterpret_cast<HWND>(static_cast<ULONG_PTR>(fields[0])), fields[1]);
        // The set changes on the shell's thread while TrayIcons and DeadTrayIcons read it from the
        // caller's.
        std::lock_guard<std::mutex> lock(g_pShell->m_TrayLock);
        auto& icons = g_pShell->m_TrayIcons;
        switch (data->dwData)
        {
        case NIM_ADD:
            // False when this window and id pair is already present, so a repeated add is refused.
            return icons.insert(icon).second;
        case NIM_MODIFY:
            return icons.count(icon) != 0;
        case NIM_DELETE:
            return icons.erase(icon) != 0;
        default:
            return TRUE;
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int StandInShell::TrayIcons() const
{
    std::lock_guard<std::mutex> lock(m_TrayLock);
    return static_cast<int>(m_TrayIcons.size());
}

// Counts icons whose owner window is gone without a NIM_DELETE having come for them.
int StandInShell::DeadTrayIcons() const
{
    std::lock_guard<std::mutex> lock(m_TrayLock);
    int dead = 0;
    for (const auto& icon : m_TrayIcons)
        dead += !IsWindow(icon.first);
    return dead;
}

void StandInShell::Spawn()
{
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // Made first, so that it lies behind the icon worker.
    m_hWallpaperWorker = CreateWindowExA(WS_EX_TOOLWINDOW, "WorkerW", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                         nullptr, nullptr, instance, nullptr);
    // The icon worker covers the screen on a real desktop with transparent
    // icons; here it stays hidden so that the screen shows what is drawn
    // behind it.
    m_hIconWorker = CreateWindowExA(WS_EX_TOOLWINDOW, "WorkerW", "", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                    instance, nullptr);
    // The list view moves along as the child of the icon view.
    SetParent(m_hDefView, m_hIconWorker);
    SetWindowPos(m_hIconWorker, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // Places the wallpaper worker directly behind the icon worker, so a search in z-order that
    // goes on from the icon worker meets it next.
    SetWindowPos(m_hWallpaperWorker, m_hIconWorker, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    UpdateWindow(m_hWallpaperWorker);
}

void StandInShell::Run()
{
    RegisterClassOnce("Progman", &StandInShell::ProgmanProc, kProgmanColor);
    RegisterClassOnce("WorkerW", &DefWindowProcA, kWallpaperColor);
    RegisterClassOnce("SHELLDLL_DefView", &DefWindowProcA, RGB(0, 0, 0));
    RegisterClassOnce("SysListView32", &DefWindowProcA, RGB(0x10, 0, 0x10));
    RegisterClassOnce("Shell_TrayWnd", &StandInShell::TrayProc, RGB(0, 0, 0));
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    m_hProgman = CreateWindowExA(WS_EX_TOOLWINDOW, "Progman", "Program Manager", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                 height, nullptr, nullptr, instance, nullptr);
    m_hDefView = CreateWindowExA(0, "SHELLDLL_DefView", "", WS_CHILD, 0, 0, width, height, m_hProgman, nullptr,
                                 instance, nullptr);
    m_hListView = CreateWindowExA(0, "SysListView32", "FolderView", WS_CHILD, 0, 0, width, height, m_hDefView,
                                  nullptr, instance, nullptr);
    // Made last, so that it is found first among the windows of its class.
    m_hTray = CreateWindowExA(WS_EX_TOOLWINDOW, "Shell_TrayWnd", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance,
                              nullptr);
    SetWindowPos(m_hProgman, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists now
    // Only now may the constructor return: without a queue, the destructor's WM_QUIT could not be
    // posted.
    SetEvent(m_hReady);
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Destroying a parent takes its children along, so the icon view goes with the icon worker, or
    // with Progman if no workers were spawned.
    for (HWND* window : {&m_hIconWorker, &m_hWallpaperWorker, &m_hProgman, &m_hTray})
        if (*window)
        {
            DestroyWindow(*window);
            *window = nullptr;
        }
}
