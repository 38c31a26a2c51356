// Screenshots as JPEG files.
#include "Engine/Diagnostics.h"

#include "Engine/FormatString.h"

#include <d3dx9tex.h>
#include <shlobj.h>

#include <stdexcept>

namespace
{
const char* const kNoDevice = "Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.";
const char* const kNoSurface = "Function \"Screenshot\": IDirect3DDevice8::CreateOffscreenPlainSurface failed.";
const char* const kNoPicture = "Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.";

// Releases a COM pointer when the screenshot leaves, by return or throw.
template <class T>
class CReleaser
{
public:
    CReleaser() = default;
    ~CReleaser()
    {
        if (m_p)
            m_p->Release();
    }
    // A copy would release the same pointer a second time.
    CReleaser(const CReleaser&) = delete;
    CReleaser& operator=(const CReleaser&) = delete;
    // Lets the object stand directly as a COM out parameter. It must still be empty then, because
    // a pointer already held would be overwritten without a release.
    T** operator&() { return &m_p; }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }

private:
    T* m_p = nullptr;
};
}

std::string GetScreenshotFileNameIn(const std::string& folder, const char* namePrefix)
{
    // The folder and the prefix are joined as text, never used as a format:
    // a "%" in either stays a "%".
    const std::string start = folder + (namePrefix ? namePrefix : "") + " Screenshot ";
    std::string candidate;
    // Takes the first free number, gaps included: with 01 and 03 present it returns 02. Two digits
    // are a minimum, so 99 is followed by 100. If all 999 names exist, the last one is returned
    // although it is taken.
    for (int i = 1; i < 1000; ++i)
    {
        candidate = start + FormatString("%02i.jpg", i);
        WIN32_FIND_DATAA data;
        HANDLE found = FindFirstFileA(candidate.c_str(), &data);
        if (found == INVALID_HANDLE_VALUE)
            return candidate;
        FindClose(found);
    }
    return candidate;
}

std::string GetScreenshotFileName(const char* namePrefix)
{
    char folder[MAX_PATH] = {};
    std::string path = "C:\\";
    // FALSE means the folder is not created; without one the path stays at the drive root. The
    // backslash is added here because the name is joined as plain text.
    if (SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE))
        path = std::string(folder) + "\\";
    return GetScreenshotFileNameIn(path, namePrefix);
}

// Copies the back buffer to system memory and saves that as JPEG. Failures leave as exceptions, so
// the only value returned is 0. A given fileName is used as it stands, and namePrefix then has no
// effect.
int Screenshot(UINT adapter, bool perAdapterSwapChain, IDirect3DDevice9* device, const char* namePrefix,
               const char* fileName)
{
    if (!device)
        throw std::invalid_argument(kNoDevice);
    const std::string name = fileName ? std::string(fileName) : GetScreenshotFileName(namePrefix);

    // The back buffer of the swap chain, not its front buffer: see the header.
    CReleaser<IDirect3DSwapChain9> chain;
    CReleaser<IDirect3DSurface9> backBuffer;
    // The adapter number picks the swap chain only when the device has one per adapter; otherwise
    // it is chain 0.
    if (FAILED(device->GetSwapChain(perAdapterSwapChain ? adapter : 0, &chain)) || !chain.get() ||
        FAILED(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) || !backBuffer.get())
        throw std::runtime_error(kNoPicture);
    D3DSURFACE_DESC desc = {};
    backBuffer->GetDesc(&desc);

    // A multisampled back buffer cannot be read directly: resolve it first.
    IDirect3DSurface9* source = backBuffer.get();
    CReleaser<IDirect3DSurface9> resolved;
    if (desc.MultiSampleType != D3DMULTISAMPLE_NONE)
    {
        if (FAILED(device->CreateRenderTarget(desc.Width, desc.Height, desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                              &resolved, nullptr)) ||
            FAILED(device->StretchRect(backBuffer.get(), nullptr, resolved.get(), nullptr, D3DTEXF_NONE)))
            throw std::runtime_error(kNoPicture);
        // From here on the copy reads the resolved surface, which has the same size and format but
        // a single sample per pixel.
        source = resolved.get();
    }

    CReleaser<IDirect3DSurface9> copy;
    // GetRenderTargetData requires a system memory surface of exactly the source's size and
    // format, hence the values from desc.
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                   nullptr)) ||
        !copy.get())
        throw std::runtime_error(kNoSurface);
    if (FAILED(device->GetRenderTargetData(source, copy.get())))
        throw std::runtime_error(kNoPicture);
    if (FAILED(D3DXSaveSurfaceToFileA(name.c_str(), D3DXIFF_JPG, copy.get(), nullptr, nullptr)))
        throw std::runtime_error("Function \"Screenshot\": The file \"" + name + "\" could not be created.");
    return 0;
}
