/*
 * Creates a Direct3D 9 device on a window of its own and copies what was drawn on it into plain
 * 32-bit pixels that can be compared. Create builds the window, the Direct3D object and the device
 * in that order, since each needs the one before. ReadBackBuffer goes through ReadRenderTarget to
 * fill a CPixels, and the comparing functions work on those values without the top byte. Failures
 * come back as an HRESULT, and Create also leaves a text in m_strError.
 */
#include "TestDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace TestCommon
{
namespace
{
const char* kWindowClass = "TickwellTestWindow";

// The static's initialiser registers the class on the first call only. A failed registration is
// not tried again; it shows later as a null window handle.
void RegisterTestWindowClass()
{
    // Registered once per process; tests may make many windows.
    static const bool s_bRegistered = [] {
        WNDCLASSEXA wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
        wc.lpszClassName = kWindowClass;
        return RegisterClassExA(&wc) != 0;
    }();
    (void)s_bRegistered;
}

std::string HresultText(const char* szCall, HRESULT hr)
{
    char text[128];
    std::snprintf(text, sizeof(text), "%s failed: 0x%08lX", szCall, static_cast<unsigned long>(hr));
    return text;
}
}

CTestWindow::CTestWindow(int iWidth, int iHeight, const char* szTitle)
{
    RegisterTestWindowClass();
    RECT rc = {0, 0, iWidth, iHeight};
    // The size asked for is that of the client area. This call widens the rectangle by the frame
    // and can make left and top negative, so the window size is taken from differences.
    AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, FALSE);
    m_hWnd = CreateWindowExA(0, kWindowClass, szTitle, WS_OVERLAPPEDWINDOW, 0, 0, rc.right - rc.left,
                             rc.bottom - rc.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

CTestWindow::~CTestWindow()
{
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}

CTestDevice::~CTestDevice()
{
    Release();
}

// Clearing the pointers makes a repeated call harmless, which matters because both Create and the
// destructor call it. m_strError stays, so a failure can still be read afterwards.
void CTestDevice::Release()
{
    if (m_pDevice)
        m_pDevice->Release();
    if (m_pD3D)
        m_pD3D->Release();
    m_pDevice = nullptr;
    m_pD3D = nullptr;
    m_pWindow.reset();
    m_dwBehavior = 0;
}

HRESULT CTestDevice::Create(UINT uWidth, UINT uHeight)
{
    Release();
    m_strError.clear();
    m_pWindow = std::make_unique<CTestWindow>(static_cast<int>(uWidth), static_cast<int>(uHeight));
    if (!m_pWindow->GetHandle())
    {
        m_strError = "CreateWindowEx failed";
        return E_FAIL;
    }
    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_pD3D)
    {
        m_strError = "Direct3DCreate9 failed";
        return E_FAIL;
    }

    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = uWidth;
    pp.BackBufferHeight = uHeight;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = m_pWindow->GetHandle();
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;

    HRESULT hr = E_FAIL;
    // Hardware vertex processing is tried first, then software; if both fail, hr holds the result
    // of the second try.
    for (DWORD dwVertexProcessing : {D3DCREATE_HARDWARE_VERTEXPROCESSING, D3DCREATE_SOFTWARE_VERTEXPROCESSING})
    {
        // CreateDevice may write into the parameters, so each try starts from a fresh copy.
        D3DPRESENT_PARAMETERS tried = pp;
        // Without D3DCREATE_FPU_PRESERVE, Direct3D 9 may switch the thread's x87 unit to single
        // precision and change the test's double arithmetic.
        hr = m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_pWindow->GetHandle(),
                                  dwVertexProcessing | D3DCREATE_FPU_PRESERVE, &tried, &m_pDevice);
        if (SUCCEEDED(hr))
        {
            m_dwBehavior = dwVertexProcessing | D3DCREATE_FPU_PRESERVE;
            return S_OK;
        }
    }
    m_strError = HresultText("IDirect3D9::CreateDevice", hr);
    return hr;
}

HRESULT ReadRenderTarget(IDirect3DDevice9* pDevice, IDirect3DSurface9* pTarget, CPixels& out)
{
    // Emptied first, so a failure below leaves no pixels of an earlier read.
    out = CPixels();
    D3DSURFACE_DESC desc;
    HRESULT hr = pTarget->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8)
        return D3DERR_INVALIDCALL;

    // GetRenderTargetData needs a system memory surface of the target's size and format.
    IDirect3DSurface9* pCopy = nullptr;
    hr = pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &pCopy,
                                              nullptr);
    if (FAILED(hr))
        return hr;
    hr = pDevice->GetRenderTargetData(pTarget, pCopy);
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(hr))
        hr = pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (SUCCEEDED(hr))
    {
        out.uWidth = desc.Width;
        out.uHeight = desc.Height;
        out.format = desc.Format;
        out.data.resize(static_cast<size_t>(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
        {
            // Pitch can exceed the row's own bytes, so rows are copied singly. With width 100 and
            // pitch 512, row 2 starts at byte 1024 here and at index 200 in out.data.
            const BYTE* pRow = static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
            std::memcpy(&out.data[static_cast<size_t>(y) * desc.Width], pRow, desc.Width * sizeof(uint32_t));
        }
        pCopy->UnlockRect();
    }
    pCopy->Release();
    return hr;
}

HRESULT ReadBackBuffer(IDirect3DDevice9* pDevice, CPixels& out)
{
    IDirect3DSurface9* pBackBuffer = nullptr;
    HRESULT hr = pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBackBuffer);
    if (FAILED(hr))
        return hr;
    hr = ReadRenderTarget(pDevice, pBackBuffer, out);
    // GetBackBuffer added a reference, which has to be given back.
    pBackBuffer->Release();
    return hr;
}

// The tolerance is inclusive and applies to each channel alone: 0x102030 and 0x122030 are near
// with 2, not with 1.
bool ColorNear(uint32_t a, uint32_t b, int iTolerance)
{
    for (int shift : {0, 8, 16})
    {
        const int ca = static_cast<int>((a >> shift) & 0xFF);
        const int cb = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > iTolerance)
            return false;
    }
    return true;
}

CPixelDifference ComparePixels(const CPixels& a, const CPixels& b)
{
    CPixelDifference difference;
    const size_t count = std::min(a.data.size(), b.data.size());
    for (size_t i = 0; i < count; ++i)
    {
        // The mask drops the top byte, which carries no defined value in X8R8G8B8.
        if (((a.data[i] ^ b.data[i]) & 0xFFFFFF) == 0)
            continue;
        ++difference.uDiffering;
        for (int shift : {0, 8, 16})
            difference.iLargest = std::max(difference.iLargest, std::abs(static_cast<int>((a.data[i] >> shift) & 0xFF) -
                                                                         static_cast<int>((b.data[i] >> shift) & 0xFF)));
    }
    return difference;
}

std::string ColorText(uint32_t color)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%06lX", static_cast<unsigned long>(color & 0xFFFFFF));
    return text;
}
}
