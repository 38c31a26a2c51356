#pragma once
// Presenters that hand one rendered frame to the desktop in wallpaper mode
// when the device window cannot be a child of the desktop's wallpaper window:
// a DirectDraw YUV overlay shown wherever the desktop has the key colour
// (OverlayRenderer), and a GDI presenter that paints the frame under a
// capture of the icon view (BitBltRenderer, not used by the wallpaper path).
// Main thread only.

#include <windows.h>
#include <ddraw.h>

#include <cstdint>

// The colour the desktop background is switched to so that the overlay shows
// through: RGB(16, 0, 16). Red and blue are equal, so the same value is the
// COLORREF and the X8R8G8B8 pixel.
constexpr DWORD kDesktopKeyColor = 0x00100010;

class DesktopRenderer
{
public:
    virtual ~DesktopRenderer() = default;
    // One frame of width x height X8R8G8B8 pixels, rows top to bottom.
    virtual HRESULT DrawFrame(const DWORD* pixels) = 0;
    virtual HRESULT Show(DWORD colorKey) { return 0; }
    virtual bool IsInitialized() { return m_bInitialized; }
    // The frames are already YUV (Y in red, V in green, U in blue).
    virtual void SetPreconverted(bool preconverted) { m_bPreconverted = preconverted; }
    bool IsPreconverted() const { return m_bPreconverted; }

protected:
    bool m_bInitialized = false;
    bool m_bPreconverted = false;
};

// A surface's pixel format with its derived shifts and sizes.
struct SurfacePixelFormat
{
    DDPIXELFORMAT ddpf = {};
    uint8_t shift[4] = {};   // lowest set bit of the red, green, blue, alpha masks
    uint8_t mask[4] = {};    // (1 << bit count) - 1
    uint8_t loss[4] = {};    // 8 - bit count
    DWORD dwBytesPerPixel = 0;
};

// The overlay capabilities of a DirectDraw driver.
struct OverlayCaps
{
    bool bOverlay = false;
    bool bStretch = false;
    bool bSourceKey = false;
    bool bDestKey = false;
    bool bColorControl = false;
    bool bFourCCCopy = false;
    bool bAlignBoundarySrc = false;
    bool bAlignSizeSrc = false;
    bool bAlignBoundaryDest = false;
    bool bAlignSizeDest = false;
    float fMinStretch = 0.0f;
    float fMaxStretch = 0.0f;
    DWORD dwAlignSizeDest = 0;
};

// FourCC codes of the overlay formats, in the order they are tried.
constexpr DWORD kFourCCUYVY = MAKEFOURCC('U', 'Y', 'V', 'Y');
constexpr DWORD kFourCCYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');

// Packs width x height X8R8G8B8 pixels into 32-bit words of two pixels each
// (an odd last column is left out), rows `pitch` bytes apart in dest, byte
// order after the FourCC. Preconverted pixels carry Y, V, U in red, green,
// blue; otherwise the integer BT.601 conversion is used.
void PackYuvFrame(const DWORD* pixels, int width, int height, uint8_t* dest, int pitch, DWORD fourCC,
                  bool preconverted);
// The float conversion of one pixel pair (Y0, Y1, U, V), BT.601 video range.
void ConvertPairDirect(DWORD pixel0, DWORD pixel1, uint8_t* y0, uint8_t* y1, uint8_t* u, uint8_t* v);

// ---- DirectDraw helpers ------------------------------------------------------
HRESULT DDGetCaps(IDirectDraw7* ddraw, DDCAPS* caps);
HRESULT DDReadOverlayCaps(IDirectDraw7* ddraw, OverlayCaps* caps);
OverlayCaps DecodeOverlayCaps(const DDCAPS& caps);
int LowestSetBit(DWORD mask);
int CountSetBits(DWORD mask);
HRESULT ReadSurfacePixelFormat(IDirectDrawSurface7* surface, SurfacePixelFormat* format);
void DerivePixelFormat(SurfacePixelFormat* format);
HRESULT DDClearSurface(IDirectDrawSurface7* surface);
// Option flags of DDCreateSurface.
enum DDSurfaceOptions : DWORD
{
    kDDPrimary = 0x1,
    kDDFlipping = 0x2,
    kDDOverlay = 0x4,
    kDDTexture = 0x8,
    kDDMipMapped = 0x10,
    kDDOwnDC = 0x20,
    kDDSystemMemory = 0x40,
    kDDPalette8 = 0x80,
    kDDClear = 0x100,
};
HRESULT DDCreateSurface(IDirectDraw7* ddraw, DWORD options, DWORD width, DWORD height, DWORD backBuffers,
                        const DDPIXELFORMAT* format, IDirectDrawSurface7** surface);
// 0 for "UYVY", 1 for "YUY2", -1 when the driver takes neither.
int DDCreateYuvOverlay(IDirectDraw7* ddraw, DWORD width, DWORD height, IDirectDrawSurface7** surface);
void ClampToRange(int* value, int limit);
// Changes one colour control of an overlay (0 brightness, 1 contrast, 2 hue,
// 3 saturation, 4 sharpness, 5 gamma) by a step; returns the flags read.
DWORD DDAdjustColorControl(IDirectDrawSurface7* overlay, int control, float step);
// Locks write-only; the pitch, or 0 (and a null pointer) on failure.
LONG DDGetSurfacePitch(IDirectDrawSurface7* surface, void** bits);
bool SaveBitmapToFile(HBITMAP bitmap, HDC dc, int width, int height, const char* fileName);

class OverlayRenderer : public DesktopRenderer
{
public:
    OverlayRenderer() = default;
    ~OverlayRenderer() override;
    OverlayRenderer(const OverlayRenderer&) = delete;
    OverlayRenderer& operator=(const OverlayRenderer&) = delete;

    HRESULT Init(int width, int height);
    HRESULT InitDirectDraw();
    HRESULT CreateOverlay();
    HRESULT DrawFrame(const DWORD* pixels) override;
    HRESULT Show(DWORD colorKey) override;
    void Release();
    HRESULT PackFrame(const DWORD* pixels, uint8_t* dest, LONG pitch);
    HRESULT ConvertFrame(const DWORD* pixels, uint8_t* dest, LONG pitch);
    HRESULT ConvertFrameDirect(const DWORD* pixels);

    const OverlayCaps& GetCaps() const { return m_Caps; }
    DWORD GetFourCC() const { return m_Format.ddpf.dwFourCC; }

private:
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iFullScreenWidth = 0;
    int m_iFullScreenHeight = 0;
    OverlayCaps m_Caps;
    SurfacePixelFormat m_Format;
    HMODULE m_hDDraw = nullptr;
    IDirectDraw7* m_pDirectDraw = nullptr;
    IDirectDrawSurface7* m_pPrimary = nullptr;
    IDirectDrawSurface7* m_pOverlay = nullptr;
    IDirectDrawSurface7* m_pBackBuffer = nullptr;
    IUnknown* m_pSpare = nullptr;
    float m_fScale = 1.0f;
    DWORD m_dwColorKey = 0;
};

class BitBltRenderer : public DesktopRenderer
{
public:
    BitBltRenderer() = default;
    ~BitBltRenderer() override;
    BitBltRenderer(const BitBltRenderer&) = delete;
    BitBltRenderer& operator=(const BitBltRenderer&) = delete;

    HRESULT Init(int width, int height);
    HRESULT CaptureIconView();
    HRESULT CreateFrameBitmap();
    HRESULT DrawFrame(const DWORD* pixels) override;
    void ReleaseCapture();
    void ReleaseFrameBitmap();
    void Release();
    HWND GetIconView() const { return m_hListView; }

private:
    int m_iWidth = 0;
    int m_iHeight = 0;
    HWND m_hListView = nullptr;
    int m_iViewWidth = 0;
    int m_iViewHeight = 0;
    HDC m_hCaptureDC = nullptr;
    HBITMAP m_hCaptureBitmap = nullptr;
    HGDIOBJ m_hCaptureOld = nullptr;
    HDC m_hComposeDC = nullptr;
    HBITMAP m_hComposeBitmap = nullptr;
    HGDIOBJ m_hComposeOld = nullptr;
    HDC m_hFrameDC = nullptr;
    HBITMAP m_hFrameBitmap = nullptr;
    HGDIOBJ m_hFrameOld = nullptr;
    void* m_pFrameBits = nullptr;
};
