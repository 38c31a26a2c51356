/*
 * Shows a JPEG resource in a child window through a cached bitmap. LoadPicture decodes the
 * resource into m_pPicture; the first paint at a given size has MakeFrame stretch it into
 * m_hFrame, and later paints copy from that. Until a picture is loaded, painting draws nothing.
 * Destroying the window posts the quit message that ends the thread's message loop.
 */
#include "PreviewWnd.h"

#include "Resource.h"

#include <cstring>

// The window object is created on the first call and lives until the process exits, so all callers
// share it.
CPreviewWnd& GetPreviewWindow()
{
    static CPreviewWnd window;
    return window;
}

CPreviewWnd::~CPreviewWnd()
{
    if (m_pPicture)
        m_pPicture->Release();
    if (m_hFrame)
        DeleteObject(m_hFrame);
}

bool CPreviewWnd::LoadPicture()
{
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(IDR_PREVIEW_PICTURE), "JPEGFILE");
    if (!found)
        return false;
    HGLOBAL loaded = LoadResource(module, found);
    const DWORD size = SizeofResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0)
        return false;

    // A stream needs a movable global block, which resource memory is not, so the bytes are
    // copied.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return false;
    void* target = GlobalLock(block);
    if (!target)
    {
        GlobalFree(block);
        return false;
    }
    memcpy(target, bytes, size);
    GlobalUnlock(block);

    IStream* stream = nullptr;
    // TRUE hands the block to the stream, which frees it with its last reference. Only when no
    // stream was made must it be freed here.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream)
    {
        GlobalFree(block);
        return false;
    }
    if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                 reinterpret_cast<void**>(&m_pPicture))) &&
        m_pPicture)
    {
        // These sizes are in hundredths of a millimetre, not pixels; Render takes its source area
        // in that unit.
        m_pPicture->get_Width(&m_Width);
        m_pPicture->get_Height(&m_Height);
    }
    else
    {
        m_pPicture = nullptr;
    }
    stream->Release();
    return m_pPicture != nullptr;
}

bool CPreviewWnd::OnMessage(UINT message, WPARAM, LPARAM, LRESULT& result)
{
    switch (message)
    {
    case WM_PAINT:
        OnPaint();
        result = 0;
        return true;
    case WM_DESTROY:
        PostQuitMessage(0);
        result = 0;
        return true;
    }
    return false;
}

// Needs a loaded picture; OnPaint checks for one first. The stored size stays 0 until the drawing
// is done, so a failed attempt is made again at the next paint.
bool CPreviewWnd::MakeFrame(HDC dc, int width, int height)
{
    if (m_hFrame)
        DeleteObject(m_hFrame);
    // Made from the window's dc, because a new memory dc holds a monochrome bitmap and would give
    // a monochrome frame.
    m_hFrame = CreateCompatibleBitmap(dc, width, height);
    m_iFrameWidth = m_iFrameHeight = 0;
    if (!m_hFrame)
        return false;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory)
    {
        DeleteObject(m_hFrame);
        m_hFrame = nullptr;
        return false;
    }
    HGDIOBJ old = SelectObject(memory, m_hFrame);
    // The picture's vertical axis points up, so the source starts at m_Height and runs by
    // -m_Height; otherwise the image would be upside down.
    m_pPicture->Render(memory, 0, 0, width, height, 0, m_Height, m_Width, -m_Height, nullptr);
    // A bitmap can be selected into only one dc at a time, so the frame is released here for
    // OnPaint to select.
    SelectObject(memory, old);
    DeleteDC(memory);
    m_iFrameWidth = width;
    m_iFrameHeight = height;
    return true;
}

void CPreviewWnd::OnPaint()
{
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint run even when there is nothing to draw; without them the area stays
    // invalid and WM_PAINT keeps coming.
    HDC dc = BeginPaint(m_hWnd, &paint);
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    // A stretch clipped to the part of the window that was uncovered places
    // its edge pixels differently from a stretch of the whole, which leaves
    // seams around that part; copying from one stretched frame does not.
    if (m_pPicture && dc && width > 0 && height > 0 &&
        ((m_hFrame && m_iFrameWidth == width && m_iFrameHeight == height) || MakeFrame(dc, width, height)))
    {
        HDC memory = CreateCompatibleDC(dc);
        if (memory)
        {
            HGDIOBJ old = SelectObject(memory, m_hFrame);
            const RECT& part = paint.rcPaint;
            // Source and target use the same coordinates, so pixels are copied one to one.
            BitBlt(dc, part.left, part.top, part.right - part.left, part.bottom - part.top, memory, part.left,
                   part.top, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
        }
    }
    EndPaint(m_hWnd, &paint);
}
