// How each plain map kind creates its textures, and the projection map's
// texture matrix.

#include "Engine/Map.h"
#include "Engine/RenderStateManager.h"
#include "Engine/TextTools.h"
#include "Engine/TextureLoading.h"

#include <cctype>

namespace
{
// Compares just the last four characters in lower case, so "A.DDS" matches. The length test comes
// first because size() - 4 would wrap round for a shorter name and make substr throw.
bool EndsWithDdsIgnoringCase(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes above 127 can be.
    for (char& c : tail)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return tail == ".dds";
}

// Image formats that carry their own alpha.
bool HasOwnAlpha(const std::string& extension)
{
    return extension == ".png" || extension == ".tga" || extension == ".dds";
}

// A null device stands for the render state manager's device, so callers of the Load methods may
// pass none.
IDirect3DDevice9* DeviceOr(IDirect3DDevice9* device)
{
    return device ? device : CRenderStateManager::Instance()->GetDevice();
}
}

// D3DFMT_UNKNOWN tells D3DX to keep the format stored in the file, so a compressed DDS stays
// compressed. Other files get a format chosen by whether their image type can hold alpha.
IDirect3DTexture9* DiffuseMap::Load(IDirect3DDevice9* device, const TextureData& data,
                                    const TextureLoadRequest& request)
{
    device = DeviceOr(device);
    std::string extension = FileExtension(request.strName);
    D3DFORMAT format;
    if (extension == ".dds")
        format = D3DFMT_UNKNOWN;
    else if (extension == ".png" || extension == ".tga")
        format = ChooseAlphaFormat(device);
    else
        format = ChooseOpaqueFormat(device);
    return LoadTexture(data, request, GetDiffuseMipLevels(), format);
}

IDirect3DTexture9* DiffuseAlphaMap::Load(IDirect3DDevice9* device, const TextureData& data,
                                         const TextureLoadRequest& request)
{
    device = DeviceOr(device);
    D3DFORMAT format = EndsWithDdsIgnoringCase(request.strName) ? D3DFMT_UNKNOWN
                                                                 : ChooseDiffuseAlphaFormat(device);
    IDirect3DTexture9* texture = LoadTexture(data, request, GetDiffuseAlphaMipLevels(), format);
    // An image without its own alpha, such as a .bmp, gets it from its brightness. Bit 0 of the
    // record flags asks for on/off alpha instead of a gradual one.
    if (texture && !HasOwnAlpha(FileExtension(request.strName)))
        AlphaFromBrightness(texture, (m_uRecordFlags & 1) != 0);
    return texture;
}

IDirect3DTexture9* AlphaMap::Load(IDirect3DDevice9* device, const TextureData& data,
                                  const TextureLoadRequest& request)
{
    device = DeviceOr(device);
    D3DFORMAT format =
        EndsWithDdsIgnoringCase(request.strName) ? D3DFMT_UNKNOWN : ChooseAlphaFormat(device);
    IDirect3DTexture9* texture = LoadTexture(data, request, GetAlphaMipLevels(), format);
    // Passing false makes alpha follow the brightness gradually, whatever the record flags say.
    if (texture && !HasOwnAlpha(FileExtension(request.strName)))
        AlphaFromBrightness(texture, false);
    return texture;
}

IDirect3DTexture9* LightMap::Load(IDirect3DDevice9* device, const TextureData& data,
                                  const TextureLoadRequest& request)
{
    device = DeviceOr(device);
    D3DFORMAT format = FileExtension(request.strName) == ".dds" ? D3DFMT_UNKNOWN
                                                                     : ChooseLightMapFormat(device);
    return LoadTexture(data, request, GetLightMapMipLevels(), format);
}

// ---- ProjectionMap --------------------------------------------------------------------

void ProjectionMap::SetProjectorSize(float width, float height)
{
    m_fProjectorWidth = width;
    m_fProjectorHeight = height;
}

// Takes a camera-space point back to world space, on into projector space and then to texture
// coordinates. D3DX multiplies row vectors, so the leftmost matrix applies first. The projector
// sizes are divisors and must be non-zero.
D3DXMATRIX ProjectionMap::ProjectionMatrixFor(const D3DXMATRIX& view,
                                              const D3DXMATRIX& projectorView) const
{
    // With a width of 10, x from -10 to 10 becomes -0.5 to 0.5, and the added 0.5 gives 0 to 1.
    // The y scale is negative because v grows downwards. The two m_Transform entries shift the
    // image.
    D3DXMATRIX bias(0.5f / m_fProjectorWidth, 0.0f, 0.0f, 0.0f,
                    0.0f, -0.5f / m_fProjectorHeight, 0.0f, 0.0f,
                    0.0f, 0.0f, 1.0f, 0.0f,
                    m_Transform._31 + 0.5f, m_Transform._32 + 0.5f, 0.0f, 1.0f);
    D3DXMATRIX inverse;
    // A view that cannot be inverted is replaced by identity, so the product below never uses an
    // unset matrix.
    if (!D3DXMatrixInverse(&inverse, nullptr, &view))
        D3DXMatrixIdentity(&inverse);
    D3DXMATRIX result = inverse * projectorView * bias;
    return result;
}
