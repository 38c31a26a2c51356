// The adapter list with the hardware device and its full-screen modes, the
// depth/stencil choice, mode lookups, the total video memory and the logs
// of supported formats.
#include "Engine/D3DApplication.h"

#include "Engine/Log.h"
#include "Engine/RenderToTexture.h"

#include <ddraw.h>

#include <algorithm>
#include <cstring>

namespace
{
// Enumerates the Direct3D adapters into m_Adapters, giving each one a single HAL device with the
// full-screen modes it can drive, and answers lookups on that table. BuildAdapterList has to run
// first, with the minimum shader, depth and stencil requirements already set; when a depth buffer
// is in use it calls ChooseDepthStencilFormat for the display formats that pass its device checks.
// An adapter's index in the table can differ from its Direct3D ordinal, so code holding an ordinal
// goes through AdapterIndexFromOrdinal. The format queries at the end bypass the table and ask
// Direct3D about adapter 0.
struct TCollectedMode
{
    DWORD Width;
    DWORD Height;
    D3DFORMAT Format;
};

// Also sizes the arrays usable, behavior and depthFormat, which run parallel to formats: one index
// means the same display format in all four.
constexpr DWORD kMaxDisplayFormats = 8;
}

HRESULT CD3DApplication::BuildAdapterList()
{
    m_dwNumAdapters = 0;
    UINT adapterCount = m_pD3D ? m_pD3D->GetAdapterCount() : 0;
    for (UINT ordinal = 0; ordinal < adapterCount; ++ordinal)
    {
        if (m_dwNumAdapters >= kMaxAdapters)
        {
            LogPrintf("Only the first %u adapters with a device are used\n", static_cast<unsigned>(kMaxAdapters));
            break;
        }
        // The slot is only claimed at the end of the loop, when the adapter has a usable device.
        // Otherwise the next ordinal reuses it, so it has to be cleared first: if ordinal 0 is
        // rejected, ordinal 1 lands in m_Adapters[0].
        D3DAdapterInfo& adapter = m_Adapters[m_dwNumAdapters];
        std::memset(&adapter, 0, sizeof(adapter));
        adapter.uOrdinal = ordinal;
        m_pD3D->GetAdapterIdentifier(ordinal, 0, &adapter.d3dAdapterIdentifier);
        m_pD3D->GetAdapterDisplayMode(ordinal, &adapter.d3ddmDesktop);

        // Display modes of at least 640x480, each size and format once (the
        // refresh rate is dropped), and the display formats they use.
        TCollectedMode modes[kMaxCollectedModes];
        DWORD modeCount = 0;
        D3DFORMAT formats[kMaxDisplayFormats];
        DWORD formatCount = 0;
        // The desktop format goes in first, so that usable[0] can later decide whether the device
        // may run in a window.
        formats[formatCount++] = adapter.d3ddmDesktop.Format;
        for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
        {
            UINT available = m_pD3D->GetAdapterModeCount(ordinal, format);
            for (UINT m = 0; m < available && modeCount < kMaxCollectedModes; ++m)
            {
                D3DDISPLAYMODE mode = {};
                if (FAILED(m_pD3D->EnumAdapterModes(ordinal, format, m, &mode)))
                    continue;
                if (mode.Width < 640 || mode.Height < 480)
                    continue;
                bool known = false;
                for (DWORD k = 0; k < modeCount && !known; ++k)
                    known = modes[k].Width == mode.Width && modes[k].Height == mode.Height &&
                            modes[k].Format == mode.Format;
                if (known)
                    continue;
                modes[modeCount++] = {mode.Width, mode.Height, mode.Format};
                if (std::find(formats, formats + formatCount, mode.Format) == formats + formatCount &&
                    formatCount < kMaxDisplayFormats)
                    formats[formatCount++] = mode.Format;
            }
        }
        // Smallest size first. At equal size the higher format number leads, so R5G6B5 (23) comes
        // before X8R8G8B8 (22). Mode indexes handed out later refer to this order.
        std::sort(modes, modes + modeCount, [](const TCollectedMode& a, const TCollectedMode& b) {
            if (a.Width != b.Width)
                return a.Width < b.Width;
            if (a.Height != b.Height)
                return a.Height < b.Height;
            return a.Format > b.Format;
        });

        D3DDeviceInfo& device = adapter.devices[adapter.dwNumDevices];
        device.DeviceType = D3DDEVTYPE_HAL;
        m_pD3D->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &device.d3dCaps);
        device.strDesc = "HAL";
        device.dwNumModes = 0;
        device.bCanDoWindowed = 0;
        device.bWindowed = 0;
        device.dwCurrentMode = 0;
        device.dwReserved = 0;

        const D3DCAPS9& caps = device.d3dCaps;
        // Shader versions are compared as major x 10 + minor, so 2.0 becomes 20 and 1.4 becomes
        // 14; m_iMinPixelShaderVersion has to be on the same scale.
        int pixelShaderVersion = static_cast<int>(D3DSHADER_VERSION_MAJOR(caps.PixelShaderVersion) * 10 +
                                                  D3DSHADER_VERSION_MINOR(caps.PixelShaderVersion));
        if (pixelShaderVersion >= m_iMinPixelShaderVersion)
        {
            bool usable[kMaxDisplayFormats] = {};
            DWORD behavior[kMaxDisplayFormats] = {};
            D3DFORMAT depthFormat[kMaxDisplayFormats] = {};
            for (DWORD f = 0; f < formatCount; ++f)
            {
                D3DFORMAT format = formats[f];
                if (FAILED(m_pD3D->CheckDeviceType(ordinal, D3DDEVTYPE_HAL, format, format, FALSE)))
                    continue;
                bool accepted = false;
                // Hardware vertex processing is preferred. It needs transform and lighting on the
                // device, a vertex shader version of at least 1 when m_bRequireVertexShader is
                // set, and the consent of IsDeviceAcceptable.
                if ((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) &&
                    (!m_bRequireVertexShader || D3DSHADER_VERSION_MAJOR(caps.VertexShaderVersion) >= 1) &&
                    SUCCEEDED(IsDeviceAcceptable(&device.d3dCaps, D3DCREATE_HARDWARE_VERTEXPROCESSING, format)))
                {
                    behavior[f] = D3DCREATE_HARDWARE_VERTEXPROCESSING;
                    accepted = true;
                }
                // Software processing is the fallback and skips the shader check, because Direct3D
                // 9 can run vertex shaders on the CPU. IsDeviceAcceptable is asked again, since
                // the behaviour it judges has changed.
                if (!accepted &&
                    SUCCEEDED(IsDeviceAcceptable(&device.d3dCaps, D3DCREATE_SOFTWARE_VERTEXPROCESSING, format)))
                {
                    behavior[f] = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
                    accepted = true;
                }
                // A format with no fitting depth/stencil partner is dropped. When no depth buffer
                // is wanted, depthFormat stays 0, which is D3DFMT_UNKNOWN.
                if (accepted && m_bUseDepthBuffer)
                    accepted = ChooseDepthStencilFormat(ordinal, D3DDEVTYPE_HAL, format, &depthFormat[f]);
                usable[f] = accepted;
            }

            // Modes form the outer loop so the records keep the sorted order. The formats are
            // distinct, so a mode yields at most one record.
            for (DWORD m = 0; m < modeCount; ++m)
                for (DWORD f = 0; f < formatCount; ++f)
                    if (modes[m].Format == formats[f] && usable[f] && device.dwNumModes < kMaxModesPerDevice)
                    {
                        D3DModeInfo& record = device.modes[device.dwNumModes++];
                        record.Width = modes[m].Width;
                        record.Height = modes[m].Height;
                        record.Format = formats[f];
                        record.dwBehavior = behavior[f];
                        record.DepthStencilFormat = depthFormat[f];
                    }
            if (usable[0])
            {
                device.bCanDoWindowed = 1;
                device.bWindowed = 1;
            }
            // Windowed ability alone is not enough: a device without a full-screen mode is not
            // counted.
            if (device.dwNumModes > 0)
                ++adapter.dwNumDevices;
        }
        if (adapter.dwNumDevices > 0)
            ++m_dwNumAdapters;
    }

    if (m_dwNumAdapters == 0)
        return ErrNoCompatibleDevices;

    m_dwAdapter = 0;
    D3DAdapterInfo& first = m_Adapters[0];
    first.dwCurrentDevice = 0;
    D3DDeviceInfo& device = first.devices[0];
    D3DDISPLAYMODE desktop = first.d3ddmDesktop;
    m_pD3D->GetAdapterDisplayMode(first.uOrdinal, &desktop);
    DWORD index = FindModeIndex(0, desktop);
    // FindModeIndex gives 0 when the desktop mode is not in the list, so the smallest mode becomes
    // the current one then.
    device.dwCurrentMode = index < device.dwNumModes ? index : 0;
    m_bWindowed = true;
    return 0;
}

// Walks a fixed preference list and takes the first format that meets the minimum bits and passes
// Direct3D's checks. With 24 depth and 8 stencil bits only D24S8 is eligible; with 16 and 1, D24S8
// and then D24X4S4 are tried, while D15S1 is out because 16 exceeds its 15. On false the output is
// not written.
bool CD3DApplication::ChooseDepthStencilFormat(UINT ordinal, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                               D3DFORMAT* depthStencilFormat)
{
    const DWORD d = m_dwMinDepthBits;
    const DWORD s = m_dwMinStencilBits;
    const struct
    {
        D3DFORMAT Format;
        bool Allowed;
    } candidates[] = {
        {D3DFMT_D32, d <= 32 && s == 0},   {D3DFMT_D24X8, d <= 24 && s == 0},
        {D3DFMT_D24S8, d <= 24 && s <= 8}, {D3DFMT_D24X4S4, d <= 24 && s <= 4},
        {D3DFMT_D16, d <= 16 && s == 0},   {D3DFMT_D15S1, d <= 15 && s <= 1},
    };
    for (const auto& candidate : candidates)
    {
        if (!candidate.Allowed)
            continue;
        // Two questions are needed: whether the format exists as a depth surface on this adapter,
        // and whether it can be paired with a render target of the display format.
        if (SUCCEEDED(m_pD3D->CheckDeviceFormat(ordinal, deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                D3DRTYPE_SURFACE, candidate.Format)) &&
            SUCCEEDED(m_pD3D->CheckDepthStencilMatch(ordinal, deviceType, adapterFormat, adapterFormat,
                                                     candidate.Format)))
        {
            *depthStencilFormat = candidate.Format;
            return true;
        }
    }
    return false;
}

// Compares width, height and format; the refresh rate is ignored, as the table was built without
// it. A result of 0 can mean the first mode as well as no match or a bad adapter index.
DWORD CD3DApplication::FindModeIndex(DWORD adapterIndex, const D3DDISPLAYMODE& mode)
{
    if (adapterIndex >= m_dwNumAdapters)
        return 0;
    const D3DAdapterInfo& adapter = m_Adapters[adapterIndex];
    for (DWORD d = 0; d < adapter.dwNumDevices && d < kMaxDevicesPerAdapter; ++d)
    {
        const D3DDeviceInfo& device = adapter.devices[d];
        for (DWORD m = 0; m < device.dwNumModes && m < kMaxModesPerDevice; ++m)
            if (device.modes[m].Width == mode.Width && device.modes[m].Height == mode.Height &&
                device.modes[m].Format == mode.Format)
                return m;
    }
    return 0;
}

// Both width and height have to exceed the best so far, so after 1280x1024 a 1600x900 mode is
// passed over. At equal size the earlier record stays, which by the sort order is the R5G6B5 one
// where both formats exist.
DWORD CD3DApplication::FindLargestModeIndex(DWORD adapterIndex)
{
    if (adapterIndex >= m_dwNumAdapters)
        return 0;
    const D3DAdapterInfo& adapter = m_Adapters[adapterIndex];
    DWORD best = 0, width = 0, height = 0;
    for (DWORD d = 0; d < adapter.dwNumDevices && d < kMaxDevicesPerAdapter; ++d)
    {
        const D3DDeviceInfo& device = adapter.devices[d];
        for (DWORD m = 0; m < device.dwNumModes && m < kMaxModesPerDevice; ++m)
            if (device.modes[m].Width > width && device.modes[m].Height > height)
            {
                best = m;
                width = device.modes[m].Width;
                height = device.modes[m].Height;
            }
    }
    return best;
}

// -1 means the ordinal was left out of the table, for example because its adapter has no usable
// device.
int CD3DApplication::AdapterIndexFromOrdinal(UINT ordinal) const
{
    for (DWORD i = 0; i < m_dwNumAdapters && i < kMaxAdapters; ++i)
        if (m_Adapters[i].uOrdinal == ordinal)
            return static_cast<int>(i);
    return -1;
}

// The result points into m_Monitors, so the caller must not free it; null means no monitor entry
// names this adapter.
D3DMonitorInfo* CD3DApplication::MonitorOfAdapter(int adapterIndex)
{
    for (DWORD i = 0; i < m_dwNumMonitors && i < kMaxMonitors; ++i)
        if (m_Monitors[i].iAdapter == adapterIndex)
            return &m_Monitors[i];
    return nullptr;
}

DWORD CD3DApplication::GetTotalVideoMemory()
{
    // 0 and 0xFFFFFFFF both stand for an unknown amount and lead to the DirectDraw query; any
    // other value is returned at once.
    if (m_dwVideoMemory != 0xFFFFFFFF && m_dwVideoMemory != 0)
        return m_dwVideoMemory;

    typedef HRESULT(WINAPI * DirectDrawCreateExFunction)(GUID*, void**, REFIID, IUnknown*);
    HMODULE library = LoadLibraryA("DDRAW.DLL");
    if (!library)
        return 0;
    auto create = reinterpret_cast<DirectDrawCreateExFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreateEx")));
    if (!create)
        return 0;
    IDirectDraw7* directDraw = nullptr;
    if (FAILED(create(nullptr, reinterpret_cast<void**>(&directDraw), IID_IDirectDraw7, nullptr)) || !directDraw)
        return 0;
    DDSCAPS2 caps = {};
    caps.dwCaps = DDSCAPS_VIDEOMEMORY;
    DWORD total = 0, available = 0;
    if (FAILED(directDraw->GetAvailableVidMem(&caps, &total, &available)))
        total = 0;
    directDraw->Release();
    return total;
}

const char* CD3DApplication::GetD3DFormatName(D3DFORMAT format)
{
    return GetFormatName(format);
}

// The usage goes into each query, so D3DUSAGE_RENDERTARGET, for instance, lists the formats of
// textures that can be rendered to. The result is the number of formats logged.
int CD3DApplication::LogSupportedTextureFormats(DWORD usage, D3DFORMAT adapterFormat)
{
    static const D3DFORMAT formats[] = {
        D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
        D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4, D3DFMT_A8P8,
        D3DFMT_P8,       D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_A4L4,     D3DFMT_V8U8,     D3DFMT_L6V5U5,
        D3DFMT_X8L8V8U8, D3DFMT_Q8W8V8U8, D3DFMT_V16U16,   D3DFMT_UYVY,     D3DFMT_YUY2,     D3DFMT_DXT1,
        D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,
    };
    int count = 0;
    for (D3DFORMAT format : formats)
        if (IsTextureFormatSupported(usage, adapterFormat, format))
        {
            LogPrintf("%s\n", GetD3DFormatName(format));
            ++count;
        }
    return count;
}

int CD3DApplication::LogSupportedDepthStencilFormats(D3DFORMAT adapterFormat)
{
    static const D3DFORMAT formats[] = {
        D3DFMT_D16_LOCKABLE, D3DFMT_D32,     D3DFMT_D15S1,         D3DFMT_D24S8,  D3DFMT_D16,
        D3DFMT_D24X8,        D3DFMT_D24X4S4, D3DFMT_D32F_LOCKABLE, D3DFMT_D24FS8,
    };
    int count = 0;
    for (D3DFORMAT format : formats)
        if (IsDepthStencilFormatSupported(adapterFormat, format))
        {
            LogPrintf("%s\n", GetD3DFormatName(format));
            ++count;
        }
    return count;
}

bool CD3DApplication::IsDepthStencilFormatSupported(D3DFORMAT adapterFormat, D3DFORMAT format)
{
    // Without a Direct3D object every format counts as unsupported, so the logging loop writes
    // nothing and returns 0.
    return m_pD3D && SUCCEEDED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                                         D3DRTYPE_SURFACE, format));
}

bool CD3DApplication::IsTextureFormatSupported(DWORD usage, D3DFORMAT adapterFormat, D3DFORMAT format)
{
    return m_pD3D &&
           SUCCEEDED(m_pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, adapterFormat, usage, D3DRTYPE_TEXTURE, format));
}
