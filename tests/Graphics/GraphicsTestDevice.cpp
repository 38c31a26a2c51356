/*
 * Makes a real Direct3D 9 device on a window that is never shown, and supplies the tests with
 * pixels, textures, log text and image files. Create builds window, Direct3D object and device in
 * that order, and Destroy takes them down in reverse. The texture and back-buffer readers only
 * fetch a surface and leave the copying to ReadSurfacePixels. The image makers need no device:
 * they append little-endian fields and pixels to a byte vector.
 */
#include "GraphicsTestDevice.h"

#include "Engine/Log.h"

#include <cstring>

namespace
{
const char kWindowClass[] = "TickwellGraphicsTestWindow";

void RegisterTestWindowClass()
{
    // A class name can be registered only once per module, while many devices may be created in
    // one process.
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);
    registered = true;
}
}

bool CTestDevice::Create(UINT width, UINT height, bool autoDepthStencil)
{
    // Lets Create be called again on the same object, as the old device and window go first.
    Destroy();
    RegisterTestWindowClass();
    // Without WS_VISIBLE the window stays hidden. The extra 64 pixels leave room for the frame;
    // the back buffer takes its size from the present parameters, not from the window.
    m_hWnd = CreateWindowExA(0, kWindowClass, "graphics test", WS_OVERLAPPEDWINDOW, 0, 0, int(width) + 64,
                             int(height) + 64, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!m_hWnd)
    {
        m_strError = "no window";
        return false;
    }
    m_pD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_pD3D)
    {
        m_strError = "no Direct3D";
        return false;
    }
    m_Parameters = {};
    m_Parameters.BackBufferWidth = width;
    m_Parameters.BackBufferHeight = height;
    m_Parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    m_Parameters.BackBufferCount = 1;
    m_Parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_Parameters.hDeviceWindow = m_hWnd;
    m_Parameters.Windowed = TRUE;
    m_Parameters.EnableAutoDepthStencil = autoDepthStencil ? TRUE : FALSE;
    m_Parameters.AutoDepthStencilFormat = D3DFMT_D24S8;
    m_Parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // CreateDevice may write to the structure it is given, so it gets a copy and m_Parameters
    // keeps the values asked for.
    D3DPRESENT_PARAMETERS parameters = m_Parameters;
    // FPU_PRESERVE keeps Direct3D from switching the calling thread's x87 unit to single
    // precision, which would change the results of other floating-point code.
    HRESULT hr = m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hWnd,
                                      D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &parameters,
                                      &m_pDevice);
    if (FAILED(hr))
    {
        // The second attempt, with software vertex processing, starts from the unmodified
        // parameters again.
        parameters = m_Parameters;
        hr = m_pD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_hWnd,
                                  D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &parameters,
                                  &m_pDevice);
    }
    if (FAILED(hr))
    {
        m_strError = "CreateDevice failed";
        m_pDevice = nullptr;
        return false;
    }
    return true;
}

// Each pointer is cleared after use, so repeated calls and calls after a partly failed Create do
// nothing twice. The device goes before the window it presents to.
void CTestDevice::Destroy()
{
    if (m_pDevice)
        m_pDevice->Release();
    m_pDevice = nullptr;
    if (m_pD3D)
        m_pD3D->Release();
    m_pD3D = nullptr;
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    m_hWnd = nullptr;
}

// Returns false with *pixels untouched when any step fails. The surface must use 32 bits per
// pixel, as rows are copied at four bytes a pixel.
bool ReadSurfacePixels(IDirect3DDevice9* device, IDirect3DSurface9* surface, CPixels* pixels)
{
    D3DSURFACE_DESC desc;
    if (!device || !surface || FAILED(surface->GetDesc(&desc)))
        return false;
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system-memory destination of the same size and format as the
    // source.
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr)))
        return false;
    bool ok = false;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(device->GetRenderTargetData(surface, copy)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
    {
        pixels->uWidth = desc.Width;
        pixels->uHeight = desc.Height;
        pixels->Data.resize(size_t(desc.Width) * desc.Height);
        // Rows are copied one at a time because the pitch may be larger than Width * 4, while Data
        // is packed without gaps.
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&pixels->Data[size_t(y) * desc.Width], static_cast<BYTE*>(locked.pBits) + locked.Pitch * y,
                        desc.Width * 4);
        copy->UnlockRect();
        ok = true;
    }
    copy->Release();
    return ok;
}

bool ReadTexturePixels(IDirect3DDevice9* device, IDirect3DTexture9* texture, CPixels* pixels)
{
    IDirect3DSurface9* surface = nullptr;
    if (!texture || FAILED(texture->GetSurfaceLevel(0, &surface)))
        return false;
    bool ok = ReadSurfacePixels(device, surface, pixels);
    // GetSurfaceLevel added a reference, which must be given back whether or not the read
    // succeeded.
    surface->Release();
    return ok;
}

// Reads whatever is bound as render target 0, which is the back buffer unless a test has bound
// another surface.
bool ReadBackBufferPixels(IDirect3DDevice9* device, CPixels* pixels)
{
    IDirect3DSurface9* surface = nullptr;
    if (!device || FAILED(device->GetRenderTarget(0, &surface)))
        return false;
    bool ok = ReadSurfacePixels(device, surface, pixels);
    surface->Release();
    return ok;
}

// The caller owns the returned texture and must release it. Each texel is written as one DWORD, so
// the format must have 32 bits. The managed pool makes the texture lockable and lets it survive a
// device Reset.
IDirect3DTexture9* CreateSolidTexture(IDirect3DDevice9* device, UINT width, UINT height, D3DFORMAT format,
                                      D3DCOLOR color)
{
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr)))
        return nullptr;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0)))
    {
        for (UINT y = 0; y < height; ++y)
        {
            auto* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + locked.Pitch * y);
            for (UINT x = 0; x < width; ++x)
                row[x] = color;
        }
        texture->UnlockRect(0);
    }
    return texture;
}

size_t LogMark()
{
    return g_Log.GetText().size();
}

std::string LogSince(size_t mark)
{
    std::string text = g_Log.GetText();
    // If nothing was added, or the text is now shorter than the mark, the result is empty; substr
    // would throw for a mark beyond the end.
    return mark < text.size() ? text.substr(mark) : std::string();
}

namespace
{
// Low byte first, as both file formats require; Put32 builds on this, so 0x12345678 becomes 78 56
// 34 12.
void Put16(std::vector<BYTE>& out, unsigned v)
{
    out.push_back(BYTE(v));
    out.push_back(BYTE(v >> 8));
}

void Put32(std::vector<BYTE>& out, DWORD v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}
}

std::vector<BYTE> MakeBmp(UINT width, UINT height, D3DCOLOR color)
{
    // BMP rows are padded to a multiple of four bytes: width 5 gives 15 colour bytes and a row of
    // 16, width 4 gives exactly 12.
    const UINT rowBytes = (width * 3 + 3) & ~3u;
    const UINT dataBytes = rowBytes * height;
    std::vector<BYTE> out;
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header, and so also the offset of the
    // pixels written below.
    Put32(out, 54 + dataBytes);
    Put32(out, 0);
    Put32(out, 54);
    Put32(out, 40);  // BITMAPINFOHEADER
    Put32(out, width);
    Put32(out, height);
    Put16(out, 1);
    Put16(out, 24);
    Put32(out, 0);  // BI_RGB
    Put32(out, dataBytes);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, 0);
    Put32(out, 0);
    for (UINT y = 0; y < height; ++y)
    {
        for (UINT x = 0; x < width; ++x)
        {
            // The file stores blue, green, red; the alpha byte of the colour is dropped.
            out.push_back(BYTE(color));
            out.push_back(BYTE(color >> 8));
            out.push_back(BYTE(color >> 16));
        }
        for (UINT pad = width * 3; pad < rowBytes; ++pad)
            out.push_back(0);
    }
    return out;
}

// The result is a 4-byte magic, a 124-byte header and six faces of edge * edge DWORDs: edge 4
// gives 128 + 384 = 512 bytes.
std::vector<BYTE> MakeCubeDds(UINT edge, D3DCOLOR color)
{
    std::vector<BYTE> out;
    Put32(out, MAKEFOURCC('D', 'D', 'S', ' '));
    Put32(out, 124);
    Put32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000);  // caps, height, width, pitch, pixel format
    Put32(out, edge);
    Put32(out, edge);
    Put32(out, edge * 4);
    Put32(out, 0);
    Put32(out, 1);
    // The reserved words must be present, or every later header field would shift.
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    Put32(out, 32);           // pixel format size
    Put32(out, 0x40 | 0x1);   // RGB with alpha
    Put32(out, 0);
    Put32(out, 32);
    Put32(out, 0x00FF0000);
    Put32(out, 0x0000FF00);
    Put32(out, 0x000000FF);
    Put32(out, 0xFF000000);
    Put32(out, 0x1000 | 0x8);    // texture, complex
    Put32(out, 0x200 | 0xFC00);  // cube map with all six faces
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // Faces follow one another without gaps, and since all share one colour a single loop can fill
    // them.
    for (UINT i = 0; i < 6 * edge * edge; ++i)
        Put32(out, color);
    return out;
}
