#include "PreviewWnd.h"

#include "Resource.h"

#include <cstring>

CPreviewWnd& GetPreviewWindow()
{
    static CPreviewWnd window;
    return window;
}

CPreviewWnd::~CPreviewWnd()
{
    if (m_pPicture)
        m_pPicture->Release();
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
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream)
    {
        GlobalFree(block);
        return false;
    }
    if (SUCCEEDED(OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture,
                                 reinterpret_cast<void**>(&m_pPicture))) &&
        m_pPicture)
    {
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

void CPreviewWnd::OnPaint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    RECT client;
    GetClientRect(m_hWnd, &client);
    if (m_pPicture && dc)
        m_pPicture->Render(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, m_Height, m_Width,
                           -m_Height, nullptr);
    EndPaint(m_hWnd, &paint);
}
