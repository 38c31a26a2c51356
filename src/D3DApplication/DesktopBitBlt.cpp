// The GDI presenter: paints each frame into the icon view's window under a
// capture of the icons (colour-keyed with the desktop key colour).
#include "Engine/DesktopRenderer.h"

#include "Engine/Log.h"

// Init finds the desktop's icon list window and creates two bitmaps of that window's size, one for
// the icon capture and one for composing, plus a 24-bit bitmap of the frame's size. DrawFrame then
// builds the picture off screen and copies it to the window in one step. It refuses to work until
// Init has succeeded. Release undoes any part of the set-up, so failed starts and the destructor
// share it.
BitBltRenderer::~BitBltRenderer()
{
    Release();
}

HRESULT BitBltRenderer::Init(int width, int height)
{
    m_iWidth = width;
    m_iHeight = height;
    // Stays false until every step has succeeded, so DrawFrame cannot run on a partial set-up.
    m_bInitialized = false;
    if (FAILED(CaptureIconView()))
    {
        Release();
        return E_FAIL;
    }
    // The icon view must be at least as large as the frame in both directions; a 1920x1080 frame
    // is refused for a 1280x1024 view.
    if (m_iViewWidth < width || m_iViewHeight < height || FAILED(CreateFrameBitmap()))
    {
        Release();
        return E_FAIL;
    }
    m_bInitialized = true;
    return 0;
}

HRESULT BitBltRenderer::CaptureIconView()
{
    // The icon list is a grandchild of the Program Manager window, so the search goes down level
    // by level. A level that is not found ends it with a null list window.
    HWND progman = FindWindowA("ProgMan", nullptr);
    HWND defView = progman ? FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr) : nullptr;
    m_hListView = defView ? FindWindowExA(defView, nullptr, "SysListView32", nullptr) : nullptr;
    if (!m_hListView)
        return E_FAIL;
    RECT client = {};
    GetClientRect(m_hListView, &client);
    m_iViewWidth = client.right - client.left;
    m_iViewHeight = client.bottom - client.top;
    HDC windowDC = GetDC(m_hListView);
    if (!windowDC)
        return E_FAIL;
    // The window's DC serves only as the pattern for compatible DCs and bitmaps, and is given back
    // before the results are checked, so a failure does not keep it.
    m_hCaptureDC = CreateCompatibleDC(windowDC);
    m_hComposeDC = CreateCompatibleDC(windowDC);
    // The bitmaps must be made from the window's DC: a fresh memory DC holds a monochrome bitmap,
    // and one compatible with that would be monochrome too.
    m_hCaptureBitmap = CreateCompatibleBitmap(windowDC, m_iViewWidth, m_iViewHeight);
    m_hComposeBitmap = CreateCompatibleBitmap(windowDC, m_iViewWidth, m_iViewHeight);
    ReleaseDC(m_hListView, windowDC);
    if (!m_hCaptureDC || !m_hComposeDC || !m_hCaptureBitmap || !m_hComposeBitmap)
        return E_FAIL;
    // The previous objects are kept because they must be selected back before the bitmaps can be
    // deleted.
    m_hCaptureOld = SelectObject(m_hCaptureDC, m_hCaptureBitmap);
    m_hComposeOld = SelectObject(m_hComposeDC, m_hComposeBitmap);
    return 0;
}

HRESULT BitBltRenderer::CreateFrameBitmap()
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = m_iWidth;
    // A positive height makes this section bottom-up, unlike the frame rows passed to DrawFrame.
    info.bmiHeader.biHeight = m_iHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(m_iWidth) * m_iHeight * 3;
    m_hFrameDC = CreateCompatibleDC(nullptr);
    if (!m_hFrameDC)
        return E_FAIL;
    m_hFrameBitmap = CreateDIBSection(m_hFrameDC, &info, DIB_RGB_COLORS, &m_pFrameBits, nullptr, 0);
    if (!m_hFrameBitmap)
        return E_FAIL;
    m_hFrameOld = SelectObject(m_hFrameDC, m_hFrameBitmap);
    return 0;
}

HRESULT BitBltRenderer::DrawFrame(const DWORD* pixels)
{
    if (!m_bInitialized || !pixels)
        return E_FAIL;
    // The frame's rows go top to bottom: a top-down 32-bit DIB description
    // lets GDI convert them into the 24-bit section.
    BITMAPINFO source = {};
    source.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    source.bmiHeader.biWidth = m_iWidth;
    source.bmiHeader.biHeight = -m_iHeight;
    source.bmiHeader.biPlanes = 1;
    source.bmiHeader.biBitCount = 32;
    SetDIBits(m_hFrameDC, m_hFrameBitmap, 0, static_cast<UINT>(m_iHeight), pixels, &source, DIB_RGB_COLORS);
    PrintWindow(m_hListView, m_hCaptureDC, 0);
    // The order matters: the frame goes down first and covers the last picture, then the icons are
    // laid over it.
    BitBlt(m_hComposeDC, 0, 0, m_iWidth, m_iHeight, m_hFrameDC, 0, 0, SRCCOPY);
    // Pixels of the key colour are skipped, so the frame shows wherever the capture holds bare
    // desktop.
    GdiTransparentBlt(m_hComposeDC, 0, 0, m_iViewWidth, m_iViewHeight, m_hCaptureDC, 0, 0, m_iViewWidth, m_iViewHeight,
                   kDesktopKeyColor);
    HDC windowDC = GetDC(m_hListView);
    if (windowDC)
    {
        // Only the finished picture reaches the window, so the frame is not seen for a moment
        // without its icons.
        BitBlt(windowDC, 0, 0, m_iViewWidth, m_iViewHeight, m_hComposeDC, 0, 0, SRCCOPY);
        ReleaseDC(m_hListView, windowDC);
    }
    return 0;
}

void BitBltRenderer::ReleaseCapture()
{
    // GDI does not delete a bitmap that is still selected into a DC, so the old ones go back
    // first.
    if (m_hCaptureDC && m_hCaptureOld)
        SelectObject(m_hCaptureDC, m_hCaptureOld);
    if (m_hComposeDC && m_hComposeOld)
        SelectObject(m_hComposeDC, m_hComposeOld);
    // Each handle is tested and then cleared, so this works after a partial capture and may be
    // called again.
    for (HBITMAP* bitmap : {&m_hCaptureBitmap, &m_hComposeBitmap})
        if (*bitmap)
        {
            DeleteObject(*bitmap);
            *bitmap = nullptr;
        }
    for (HDC* dc : {&m_hCaptureDC, &m_hComposeDC})
        if (*dc)
        {
            DeleteDC(*dc);
            *dc = nullptr;
        }
    m_hCaptureOld = m_hComposeOld = nullptr;
}

void BitBltRenderer::ReleaseFrameBitmap()
{
    if (m_hFrameDC && m_hFrameOld)
        SelectObject(m_hFrameDC, m_hFrameOld);
    if (m_hFrameBitmap)
        DeleteObject(m_hFrameBitmap);
    if (m_hFrameDC)
        DeleteDC(m_hFrameDC);
    m_hFrameBitmap = nullptr;
    m_hFrameDC = nullptr;
    m_hFrameOld = nullptr;
    // The pixel memory belongs to the section and goes with it, so the pointer must not outlive
    // the bitmap.
    m_pFrameBits = nullptr;
}

void BitBltRenderer::Release()
{
    ReleaseCapture();
    ReleaseFrameBitmap();
    m_bInitialized = false;
}
