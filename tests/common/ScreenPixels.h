#pragma once
// Pixels drawn through GDI into memory: the screen's pixels under a window
// (the test's own display, so nothing else may cover it) or whatever a test
// draws into a memory DC.

#include <windows.h>

#include <vector>

namespace TestCommon
{
struct CScreenPixels
{
    int width = 0, height = 0;
    std::vector<DWORD> data;  // 0x00RRGGBB, top row first
    COLORREF At(int x, int y) const { return data[y * width + x]; }
};

// Runs draw(dc) on a memory DC holding a width x height 32-bit top-down
// bitmap and returns the bitmap's pixels.
template <class Draw> CScreenPixels DrawToPixels(int width, int height, Draw draw)
{
    CScreenPixels p;
    if (width <= 0 || height <= 0)
        return p;
    HDC memory = CreateCompatibleDC(nullptr);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits)
    {
        HGDIOBJ old = SelectObject(memory, bitmap);
        draw(memory);
        GdiFlush();
        p.width = width;
        p.height = height;
        p.data.assign(static_cast<DWORD*>(bits), static_cast<DWORD*>(bits) + width * height);
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    return p;
}

// The screen's pixels in a rectangle given in screen coordinates.
inline CScreenPixels CaptureScreen(const RECT& rect)
{
    return DrawToPixels(rect.right - rect.left, rect.bottom - rect.top, [&](HDC memory) {
        HDC screen = GetDC(nullptr);
        BitBlt(memory, 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen, rect.left, rect.top, SRCCOPY);
        ReleaseDC(nullptr, screen);
    });
}

// The screen's pixels of a whole window, frame included.
inline CScreenPixels CaptureWindow(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    return CaptureScreen(rect);
}

// The screen's pixels of a window's client area.
inline CScreenPixels CaptureClient(HWND window)
{
    RECT rect = {};
    GetClientRect(window, &rect);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return CaptureScreen(rect);
}
}  // namespace TestCommon
