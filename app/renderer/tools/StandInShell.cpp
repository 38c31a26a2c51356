#include "StandInShell.h"

#include <shellapi.h>

#include <cstring>
#include <initializer_list>

namespace
{
StandInShell* g_pShell = nullptr;

// The desktop icons of a visible shell: a column down the left edge, each a
// large icon of the system's shell library over its name.
struct DesktopIcon
{
    int resource;  // icon resource of shell32.dll
    const wchar_t* name;
};
const DesktopIcon kDesktopIcons[] = {{16, L"Computer"}, {235, L"Documents"}, {33, L"Recycle Bin"}};
constexpr int kIconCellWidth = 96, kIconCellHeight = 88, kIconSize = 32, kIconMargin = 8;
constexpr COLORREF kTaskbarColor = RGB(32, 34, 44);

RECT DesktopIconImage(int index)
{
    const int left = kIconMargin + (kIconCellWidth - kIconSize) / 2, top = kIconMargin + index * kIconCellHeight + 6;
    return {left, top, left + kIconSize, top + kIconSize};
}

RECT DesktopIconLabel(int index)
{
    const int top = kIconMargin + index * kIconCellHeight + 6 + kIconSize + 4;
    return {kIconMargin, top, kIconMargin + kIconCellWidth, top + kIconCellHeight - kIconSize - 14};
}

int TaskbarHeight()
{
    return GetSystemMetrics(SM_CYSMICON) + 16;
}

int TraySlotWidth()
{
    return GetSystemMetrics(SM_CXSMICON) + 10;
}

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

// Adds the opaque pixels of an icon drawn at (x, y) to a region: those with
// alpha where the icon has an alpha channel, else those its mask keeps.
void AddIconShape(HRGN region, HICON icon, int x, int y)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = kIconSize;
    info.bmiHeader.biHeight = -kIconSize;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dib)
    {
        DeleteDC(dc);
        return;
    }
    HGDIOBJ old = SelectObject(dc, dib);
    DWORD* pixels = static_cast<DWORD*>(bits);
    const int count = kIconSize * kIconSize;
    std::memset(pixels, 0, count * sizeof(DWORD));
    DrawIconEx(dc, 0, 0, icon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
    GdiFlush();
    bool alpha = false;
    for (int i = 0; i < count && !alpha; ++i)
        alpha = (pixels[i] >> 24) != 0;
    if (!alpha)
    {
        // The mask is drawn black where the icon is opaque.
        std::memset(pixels, 0xFF, count * sizeof(DWORD));
        DrawIconEx(dc, 0, 0, icon, kIconSize, kIconSize, 0, nullptr, DI_MASK);
        GdiFlush();
    }
    for (int row = 0; row < kIconSize; ++row)
        for (int column = 0; column < kIconSize;)
        {
            auto opaque = [&](int c) {
                const DWORD p = pixels[row * kIconSize + c];
                return alpha ? (p >> 24) >= 0x40 : (p & 0xFFFFFF) == 0;
            };
            if (!opaque(column))
            {
                ++column;
                continue;
            }
            const int start = column;
            while (column < kIconSize && opaque(column))
                ++column;
            HRGN run = CreateRectRgn(x + start, y + row, x + column, y + row + 1);
            CombineRgn(region, region, run, RGN_OR);
            DeleteObject(run);
        }
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
}

// The box a label's text takes, centred under its icon.
RECT LabelBox(HFONT font, const wchar_t* name, RECT cell)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFont = SelectObject(dc, font);
    RECT text = cell;
    DrawTextW(dc, name, -1, &text, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
    SelectObject(dc, oldFont);
    DeleteDC(dc);
    const int width = text.right - text.left, left = cell.left + (cell.right - cell.left - width) / 2;
    return {left - 3, text.top - 1, left + width + 3, text.bottom + 1};
}

// The shell's own windows are never activated by a click, so that they stay
// behind the programs' windows as the desktop does.
LRESULT CommonDesktopMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOUSEACTIVATE)
        return MA_NOACTIVATE;
    return DefWindowProcA(window, message, wParam, lParam);
}

// Wine packs each Shell_NotifyIcon call (dwData is the NIM_ command) into one
// block: the owner window as 32 bits, the icon id, the flags and the callback
// message; fixed fields (the tip, the state, the balloon's text, the timeout
// or version, the balloon's title and flags, a GUID); and the icon bitmap's
// width, height, planes and bits a pixel, whose mask and colour bits follow
// the fixed part. Those four fields are either at the end of the fixed part
// or right after the callback message (with a second four for a balloon icon
// at the end): the block's size tells which.
struct NotifyLayout
{
    size_t fixed;    // size of the fixed part
    size_t bitmap;   // offset of the icon bitmap's four fields
    size_t version;  // offset of the timeout or version
    size_t balloon;  // offset of the balloon icon's four fields; 0: none
};
constexpr NotifyLayout kNotifyLayouts[] = {{960, 944, 792, 0}, {976, 16, 808, 960}};

struct NotifyBitmap
{
    UINT width = 0, height = 0, planes = 0, bpp = 0;
    size_t MaskBytes() const
    {
        const size_t rows = bpp == 1 && planes == 1 ? 2 * height : height;  // a monochrome icon: both masks
        return (static_cast<size_t>(width) * rows + 15) / 16 * 2;
    }
    size_t ColourBytes() const
    {
        if (bpp == 1 && planes == 1)
            return 0;
        return (static_cast<size_t>(planes) * width * height * bpp + 15) / 16 * 2;
    }
    size_t Bytes() const { return width && height ? MaskBytes() + ColourBytes() : 0; }
};

NotifyBitmap ReadBitmap(const BYTE* data, size_t offset)
{
    NotifyBitmap bitmap;
    std::memcpy(&bitmap, data + offset, sizeof(bitmap));
    if (bitmap.width > 256 || bitmap.height > 256 || bitmap.planes > 4 || bitmap.bpp > 32)
        bitmap = NotifyBitmap{0xFFFF, 0xFFFF, 1, 32};  // not an icon: no layout can fit it
    return bitmap;
}

const NotifyLayout* FindLayout(const BYTE* data, size_t size)
{
    for (const NotifyLayout& layout : kNotifyLayouts)
    {
        if (size < layout.fixed)
            continue;
        size_t needed = layout.fixed + ReadBitmap(data, layout.bitmap).Bytes();
        if (layout.balloon)
            needed += ReadBitmap(data, layout.balloon).Bytes();
        if (needed == size)
            return &layout;
    }
    return nullptr;
}

HICON MakeIcon(const BYTE* data, const NotifyLayout& layout)
{
    const NotifyBitmap bitmap = ReadBitmap(data, layout.bitmap);
    if (!bitmap.Bytes())
        return nullptr;
    const BYTE* mask = data + layout.fixed;
    const BYTE* colour = mask + bitmap.MaskBytes();
    if (!bitmap.ColourBytes())
        colour = mask + bitmap.MaskBytes() / 2;
    return CreateIcon(GetModuleHandleA(nullptr), static_cast<int>(bitmap.width), static_cast<int>(bitmap.height),
                      static_cast<BYTE>(bitmap.planes), static_cast<BYTE>(bitmap.bpp), mask, colour);
}
}  // namespace

StandInShell::StandInShell(bool spawnWorkers) : StandInShell(Options{spawnWorkers}) {}

StandInShell::StandInShell(const Options& options) : m_Options(options)
{
    g_pShell = this;
    m_hReady = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    m_hThread = CreateThread(nullptr, 0, &StandInShell::ThreadMain, this, 0, &m_dwThreadId);
    WaitForSingleObject(m_hReady, 10000);
}

StandInShell::~StandInShell()
{
    PostThreadMessageA(m_dwThreadId, WM_QUIT, 0, 0);
    WaitForSingleObject(m_hThread, 10000);
    CloseHandle(m_hThread);
    CloseHandle(m_hReady);
    for (const TrayIcon& icon : m_TrayIcons)
        if (icon.hIcon)
            DestroyIcon(icon.hIcon);
    for (HICON icon : m_DesktopIcons)
        DestroyIcon(icon);
    if (m_hFont)
        DeleteObject(m_hFont);
    g_pShell = nullptr;
}

DWORD WINAPI StandInShell::ThreadMain(void* self)
{
    static_cast<StandInShell*>(self)->Run();
    return 0;
}

LRESULT CALLBACK StandInShell::ProgmanProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == 0x052C && g_pShell)
    {
        ++g_pShell->m_iSpawnMessages;
        if (lParam == 1)
            ++g_pShell->m_iRedrawMessages;
        if (wParam == 13 && g_pShell->m_Options.bSpawnWorkers && !g_pShell->m_hWallpaperWorker)
            g_pShell->Spawn();
        // lParam 1 asks the shell to paint its desktop again.
        if (lParam == 1)
            for (HWND desktop : {g_pShell->m_hWallpaperWorker, g_pShell->m_hIconWorker, g_pShell->m_hProgman})
                if (desktop)
                    RedrawWindow(desktop, nullptr, nullptr,
                                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);
        return 0;
    }
    return CommonDesktopMessage(window, message, wParam, lParam);
}

LRESULT CALLBACK StandInShell::DesktopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CommonDesktopMessage(window, message, wParam, lParam);
}

LRESULT CALLBACK StandInShell::IconViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT && g_pShell && g_pShell->m_Options.bVisible)
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        g_pShell->PaintIconView(window, dc);
        EndPaint(window, &paint);
        return 0;
    }
    return CommonDesktopMessage(window, message, wParam, lParam);
}

LRESULT CALLBACK StandInShell::TrayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!g_pShell)
        return DefWindowProcA(window, message, wParam, lParam);
    switch (message)
    {
    case WM_COPYDATA:
        return g_pShell->OnNotifyIcon(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
        g_pShell->OnTrayMouse(message, lParam);
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        g_pShell->PaintTray(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        g_pShell->PaintTray(reinterpret_cast<HDC>(wParam));
        return 0;
    default:
        return CommonDesktopMessage(window, message, wParam, lParam);
    }
}

BOOL StandInShell::OnNotifyIcon(const COPYDATASTRUCT* copy)
{
    if (!copy || !copy->lpData || copy->cbData < 4 * sizeof(UINT))
        return FALSE;
    const BYTE* data = static_cast<const BYTE*>(copy->lpData);
    UINT fields[4];  // owner, id, flags, callback message
    std::memcpy(fields, data, sizeof(fields));
    const HWND owner = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(fields[0]));
    const NotifyLayout* layout = FindLayout(data, copy->cbData);
    BOOL result = FALSE;
    {
        std::lock_guard<std::mutex> lock(m_TrayLock);
        auto found = m_TrayIcons.begin();
        while (found != m_TrayIcons.end() && !(found->hOwner == owner && found->uId == fields[1]))
            ++found;
        const bool known = found != m_TrayIcons.end();
        switch (copy->dwData)
        {
        case NIM_ADD:
            if (known)
                break;
            m_TrayIcons.push_back({owner, fields[1]});
            found = m_TrayIcons.end() - 1;
            result = TRUE;
            break;
        case NIM_MODIFY:
            result = known;
            break;
        case NIM_DELETE:
            if (known)
            {
                if (found->hIcon)
                    DestroyIcon(found->hIcon);
                m_TrayIcons.erase(found);
                found = m_TrayIcons.end();
                result = TRUE;
            }
            break;
        case NIM_SETVERSION:
            if (known && layout)
                std::memcpy(&found->uVersion, data + layout->version, sizeof(UINT));
            result = known;
            break;
        default:
            result = TRUE;
            break;
        }
        if (result && found != m_TrayIcons.end() && copy->dwData != NIM_SETVERSION)
        {
            if (fields[2] & NIF_MESSAGE)
                found->uCallbackMessage = fields[3];
            if ((fields[2] & NIF_ICON) && layout)
                if (HICON icon = MakeIcon(data, *layout))
                {
                    if (found->hIcon)
                        DestroyIcon(found->hIcon);
                    found->hIcon = icon;
                }
        }
    }
    if (m_hTray)
        InvalidateRect(m_hTray, nullptr, TRUE);
    return result;
}

void StandInShell::OnTrayMouse(UINT message, LPARAM lParam)
{
    POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ClientToScreen(m_hTray, &point);
    TrayIcon clicked;
    {
        std::lock_guard<std::mutex> lock(m_TrayLock);
        size_t i = 0;
        for (; i < m_TrayIcons.size(); ++i)
        {
            const RECT rect = TrayIconRectLocked(i);
            if (PtInRect(&rect, point))
                break;
        }
        if (i == m_TrayIcons.size())
            return;
        clicked = m_TrayIcons[i];
    }
    if (!clicked.uCallbackMessage)
        return;
    // As the shell does: an icon of version 4 gets the event and its id in
    // lParam and the point in wParam, older ones the id in wParam and the
    // event in lParam; from version 3 on a right button's release is
    // followed by WM_CONTEXTMENU and a left one's by NIN_SELECT.
    auto notify = [&](UINT event) {
        WPARAM wParam = clicked.uId;
        LPARAM eventParam = event;
        if (clicked.uVersion >= 4)
        {
            wParam = MAKEWPARAM(point.x, point.y);
            eventParam = MAKELPARAM(event, clicked.uId);
        }
        SendNotifyMessageW(clicked.hOwner, clicked.uCallbackMessage, wParam, eventParam);
    };
    notify(message);
    if (clicked.uVersion >= 3 && message == WM_RBUTTONUP)
        notify(WM_CONTEXTMENU);
    if (clicked.uVersion >= 3 && message == WM_LBUTTONUP)
        notify(NIN_SELECT);
}

int StandInShell::TrayIcons() const
{
    std::lock_guard<std::mutex> lock(m_TrayLock);
    return static_cast<int>(m_TrayIcons.size());
}

int StandInShell::DeadTrayIcons() const
{
    std::lock_guard<std::mutex> lock(m_TrayLock);
    int dead = 0;
    for (const auto& icon : m_TrayIcons)
        dead += !IsWindow(icon.hOwner);
    return dead;
}

RECT StandInShell::TrayIconRect(int index) const
{
    std::lock_guard<std::mutex> lock(m_TrayLock);
    if (index < 0 || static_cast<size_t>(index) >= m_TrayIcons.size())
        return RECT{};
    return TrayIconRectLocked(static_cast<size_t>(index));
}

// The first icon sits at the right end of the taskbar, the later ones to its
// left.
RECT StandInShell::TrayIconRectLocked(size_t index) const
{
    RECT bar = {};
    GetWindowRect(m_hTray, &bar);
    const int slot = TraySlotWidth();
    const int right = bar.right - 6 - static_cast<int>(index) * slot;
    return {right - slot, bar.top, right, bar.bottom};
}

void StandInShell::PaintTray(HDC dc)
{
    RECT client = {};
    GetClientRect(m_hTray, &client);
    HBRUSH background = CreateSolidBrush(kTaskbarColor);
    FillRect(dc, &client, background);
    DeleteObject(background);
    RECT bar = {};
    GetWindowRect(m_hTray, &bar);
    const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
    std::lock_guard<std::mutex> lock(m_TrayLock);
    for (size_t i = 0; i < m_TrayIcons.size(); ++i)
    {
        if (!m_TrayIcons[i].hIcon)
            continue;
        const RECT slot = TrayIconRectLocked(i);
        DrawIconEx(dc, slot.left - bar.left + (slot.right - slot.left - cx) / 2,
                   slot.top - bar.top + (slot.bottom - slot.top - cy) / 2, m_TrayIcons[i].hIcon, cx, cy, 0, nullptr,
                   DI_NORMAL);
    }
}

void StandInShell::PaintIconView(HWND window, HDC dc)
{
    RECT client = {};
    GetClientRect(window, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HGDIOBJ oldFont = SelectObject(dc, m_hFont);
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < m_DesktopIcons.size(); ++i)
    {
        const int index = static_cast<int>(i);
        const RECT image = DesktopIconImage(index);
        DrawIconEx(dc, image.left, image.top, m_DesktopIcons[i], kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
        // White letters on a dark box, as a selected icon's name.
        RECT box = LabelBox(m_hFont, kDesktopIcons[i].name, DesktopIconLabel(index));
        HBRUSH brush = CreateSolidBrush(RGB(20, 36, 60));
        FillRect(dc, &box, brush);
        DeleteObject(brush);
        RECT label = DesktopIconLabel(index);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextW(dc, kDesktopIcons[i].name, -1, &label, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
}

HRGN StandInShell::DesktopIconsRegion()
{
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    for (size_t i = 0; i < m_DesktopIcons.size(); ++i)
    {
        const RECT image = DesktopIconImage(static_cast<int>(i));
        AddIconShape(region, m_DesktopIcons[i], image.left, image.top);
        const RECT box = LabelBox(m_hFont, kDesktopIcons[i].name, DesktopIconLabel(static_cast<int>(i)));
        HRGN label = CreateRectRgnIndirect(&box);
        CombineRgn(region, region, label, RGN_OR);
        DeleteObject(label);
    }
    return region;
}

void StandInShell::Spawn()
{
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // Made first, so that it lies behind the icon worker.
    m_hWallpaperWorker = CreateWindowExA(WS_EX_TOOLWINDOW, "WorkerW", "", WS_POPUP | WS_VISIBLE, 0, 0, width, height,
                                         nullptr, nullptr, instance, nullptr);
    // The icon worker covers the screen on a real desktop with transparent
    // icons; here it keeps only the icons' shapes when the shell is visible,
    // and stays hidden otherwise, so that the screen shows what is drawn
    // behind it.
    m_hIconWorker = CreateWindowExA(WS_EX_TOOLWINDOW, "WorkerW", "", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                    instance, nullptr);
    SetParent(m_hDefView, m_hIconWorker);
    if (m_Options.bVisible)
    {
        SetWindowRgn(m_hIconWorker, DesktopIconsRegion(), FALSE);
        ShowWindow(m_hIconWorker, SW_SHOWNA);
        // The desktop's windows stay at the bottom: the icons, the window
        // behind them, then Progman.
        SetWindowPos(m_hIconWorker, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    else
        SetWindowPos(m_hIconWorker, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(m_hWallpaperWorker, m_hIconWorker, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (m_Options.bVisible)
    {
        SetWindowPos(m_hProgman, m_hWallpaperWorker, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // Wine puts a window it shows above those shown before it on the X
        // display, whatever its place among the windows: the taskbar, shown
        // again, comes back over the new desktop windows.
        ShowWindow(m_hTray, SW_HIDE);
        ShowWindow(m_hTray, SW_SHOWNA);
    }
    UpdateWindow(m_hWallpaperWorker);
}

void StandInShell::Run()
{
    RegisterClassOnce("Progman", &StandInShell::ProgmanProc, m_Options.crProgman);
    RegisterClassOnce("WorkerW", &StandInShell::DesktopProc, m_Options.crWallpaper);
    RegisterClassOnce("SHELLDLL_DefView", &StandInShell::DesktopProc, RGB(0, 0, 0));
    RegisterClassOnce("SysListView32", &StandInShell::IconViewProc, RGB(0x10, 0, 0x10));
    RegisterClassOnce("Shell_TrayWnd", &StandInShell::TrayProc, kTaskbarColor);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    const DWORD iconViewVisible = m_Options.bVisible ? WS_VISIBLE : 0;
    if (m_Options.bVisible)
    {
        m_hFont = CreateFontA(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS,
                              CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, "Tahoma");
        for (const DesktopIcon& desktopIcon : kDesktopIcons)
        {
            HICON icon = nullptr;
            ExtractIconExW(L"shell32.dll", -desktopIcon.resource, &icon, nullptr, 1);
            m_DesktopIcons.push_back(icon ? icon : CopyIcon(LoadIcon(nullptr, IDI_APPLICATION)));
        }
    }
    m_hProgman = CreateWindowExA(WS_EX_TOOLWINDOW, "Progman", "Program Manager", WS_POPUP | WS_VISIBLE, 0, 0, width,
                                 height, nullptr, nullptr, instance, nullptr);
    m_hDefView = CreateWindowExA(0, "SHELLDLL_DefView", "", WS_CHILD | iconViewVisible, 0, 0, width, height,
                                 m_hProgman, nullptr, instance, nullptr);
    m_hListView = CreateWindowExA(0, "SysListView32", "FolderView", WS_CHILD | iconViewVisible, 0, 0, width, height,
                                  m_hDefView, nullptr, instance, nullptr);
    // The icon view keeps only the icons' shapes, so that what lies behind
    // it (the program drawn behind the icons) shows around them.
    if (m_Options.bVisible)
        SetWindowRgn(m_hDefView, DesktopIconsRegion(), FALSE);
    // Made last, so that it is found first among the windows of its class.
    if (m_Options.bVisible)
        m_hTray = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, "Shell_TrayWnd", "",
                                  WS_POPUP | WS_VISIBLE, 0, height - TaskbarHeight(), width, TaskbarHeight(), nullptr,
                                  nullptr, instance, nullptr);
    else
        m_hTray = CreateWindowExA(WS_EX_TOOLWINDOW, "Shell_TrayWnd", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                  instance, nullptr);
    SetWindowPos(m_hProgman, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists now
    SetEvent(m_hReady);
    while (GetMessageA(&msg, nullptr, 0, 0) > 0)
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    for (HWND* window : {&m_hIconWorker, &m_hWallpaperWorker, &m_hProgman, &m_hTray})
        if (*window)
        {
            DestroyWindow(*window);
            *window = nullptr;
        }
}
