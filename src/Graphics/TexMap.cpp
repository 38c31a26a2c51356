// The texture-map base: frame animation, the animated texture matrix and the
// process-wide settings of the family.

#include "Engine/Map.h"

#include <d3dx9.h>

#include <cmath>
#include <cstdlib>

namespace
{
// Borrowed, never released here. FillFromRecord asks it to adjust the size of each texture; while
// it is null, the record's width and height go through unchanged.
Map::CTextureSizeModifier* g_pSizeModifier = nullptr;
DWORD g_dwTextureFilter = D3DX_FILTER_TRIANGLE;
UINT g_uDiffuseMips = 1;
UINT g_uDiffuseAlphaMips = 1;
UINT g_uAlphaMips = 1;
UINT g_uLightMapMips = 1;

// Same layout as m_fCurrent: angle, centre U and V, shift U and V, scale U and V. The scales rest
// at 1, since 0 would collapse the coordinates to a single point.
const float kDefaultTransform[7] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
}

// Scales only the three speeds; centre and scale are copied as they are. A factor of 2 turns an
// angular speed of 1.5 into 3, 0 stops the motion and a negative factor reverses it.
TransformKey TransformKey::operator*(float factor) const
{
    TransformKey key = *this;
    key.fAngularSpeed *= factor;
    key.fSpeedU *= factor;
    key.fSpeedV *= factor;
    return key;
}

SecondaryTransformParams::SecondaryTransformParams()
{
    for (int i = 0; i < 4; ++i)
        m_fValues[i] = 0.0f;
    // The six middle values are spread over 0 to 1000, taking 32767 as the top of rand(), so they
    // depend on the global rand() sequence.
    for (int i = 4; i < 10; ++i)
        m_fValues[i] = static_cast<float>(rand()) / 32767.0f * 1000.0f;
    m_fValues[10] = 0.0f;
}

Map::Map()
    : m_FrameClock(1.0f, 0.0, GetGlobalTimer()), m_TransformClock(1.0f, 0.0, GetGlobalTimer())
{
    // ComputeBaseTransform leaves the matrix alone until an animation starts, so it needs a valid
    // value from the beginning.
    D3DXMatrixIdentity(&m_Transform);
}

Map::Map(const Map& other) = default;
Map& Map::operator=(const Map& other) = default;
Map::~Map() = default;

// ---- virtual operations --------------------------------------------------------------

void Map::UpdateTransform(int, int)
{
    ComputeBaseTransform();
}

void Map::ComputeBaseTransform()
{
    // GetTransformFlags tests the same two conditions, so whenever the matrix is not refreshed
    // here the base map also reports the transform as disabled. Keep the two in step.
    if (m_Textures.empty() || !m_bTransformAnimated)
        return;
    // The clock grows with the run; the angle and the shifts are periodic
    // (a full turn; two texture widths, which repeat under wrapped and
    // mirrored addressing alike), so they are taken modulo their periods in
    // double and stay smooth after weeks.
    const double t = m_TransformClock.GetTime();
    m_fCurrent[0] = static_cast<float>(std::fmod(t * m_TransformKey.fAngularSpeed, 6.283185307179586));
    m_fCurrent[1] = m_TransformKey.fCenterU;
    m_fCurrent[2] = m_TransformKey.fCenterV;
    // fmod keeps the sign of its first argument: speed 0.5 at 5 seconds gives 2.5, reduced to 0.5,
    // while speed -0.5 gives -0.5.
    m_fCurrent[3] = static_cast<float>(std::fmod(t * m_TransformKey.fSpeedU, 2.0));
    m_fCurrent[4] = static_cast<float>(std::fmod(t * m_TransformKey.fSpeedV, 2.0));
    m_fCurrent[5] = m_TransformKey.fScaleU;
    m_fCurrent[6] = m_TransformKey.fScaleV;

    D3DXVECTOR3 scaling(m_fScaleFactorU * m_fCurrent[5], m_fScaleFactorV * m_fCurrent[6], 0.0f);
    D3DXVECTOR3 centre(m_fCurrent[1], m_fCurrent[2], 0.0f);
    // A quaternion holds the sine and cosine of half the angle. A quarter turn of 1.5708 has a
    // half of 0.7854, so both components are about 0.7071.
    float half = m_fCurrent[0] * 0.5f;
    D3DXQUATERNION rotation(0.0f, 0.0f, sinf(half), cosf(half));
    D3DXVECTOR3 translation(m_fOffsetU + m_fCurrent[3], m_fOffsetV + m_fCurrent[4], 0.0f);
    // Scaling is applied first, about the origin, then the rotation about the centre, then the
    // shift. With no rotation, scale 2 and shift 0.25 take u = 0.5 to 1.25.
    D3DXMatrixTransformation(&m_Transform, nullptr, nullptr, &scaling, &centre, &rotation,
                             &translation);
    // Texture coordinates are 2D: the fixed function takes the translation
    // from the third row.
    m_Transform._31 = m_Transform._41;
    m_Transform._32 = m_Transform._42;
    m_bChanged = true;
}

int Map::GetFrameIndex() const
{
    if (m_iFixedFrameIndex >= 0)
        return m_iFixedFrameIndex;
    // Written as a negated comparison so that a NaN rate also ends up at frame 0. The empty test
    // protects the modulo below from dividing by zero.
    if (!(m_fFrameRate > 0.0f) || m_Textures.empty())
        return 0;
    double position = static_cast<double>(m_fFrameRate) * m_FrameClock.GetTime() + m_fFrameOffset;
    // Truncation toward zero; a negative position (a delayed start) wraps
    // through its unsigned form. Out-of-range values wrap instead of being
    // undefined.
    int64_t whole = std::isfinite(position) && std::fabs(position) < 9.0e18
                        ? static_cast<int64_t>(position)
                        : 0;
    // The conversion is modulo 2^32: -1 becomes 4294967295, which is frame 3 of 4.
    uint32_t frame = static_cast<uint32_t>(whole);
    return static_cast<int>(frame % static_cast<uint32_t>(m_Textures.size()));
}

// Restarts the sequence at its first frame. ChangeFrameRate is the variant that keeps the current
// position.
void Map::SetFrameRate(float rate)
{
    m_fFrameOffset = 0.0f;
    m_FrameClock.SetTime(0.0f);
    m_fFrameRate = rate;
}

// Sets the clock before zero, so the position is negative until the delay has passed. Call it
// after SetFrameRate, which resets the clock and would discard the delay.
void Map::SetFrameDelay(float seconds)
{
    m_FrameClock.SetTime(-seconds);
}

// startTime is the clock value to begin from. The matrix stays at identity until the next
// UpdateTransform works out the pose for that time.
void Map::StartTransformAnimation(const TransformKey& key, float startTime)
{
    m_bTransformAnimated = true;
    m_TransformClock.SetTime(startTime);
    m_TransformKey = key;
    for (int i = 0; i < 7; ++i)
        m_fCurrent[i] = kDefaultTransform[i];
    D3DXMatrixIdentity(&m_Transform);
    m_bChanged = true;
}

TransformKey Map::GetTransformKey() const
{
    return m_TransformKey;
}

void Map::SetSecondaryTransform(const SecondaryTransformParams& params)
{
    m_SecondaryParams = params;
    m_bSecondaryTransform = true;
}

void Map::AddTexture(IDirect3DTexture9* texture)
{
    m_Textures.push_back(texture);
    m_bChanged = true;
}

DWORD Map::GetTexCoordIndex() const
{
    return m_uTexCoordChannel;
}

DWORD Map::GetTransformFlags() const
{
    return !m_Textures.empty() && m_bTransformAnimated ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE;
}

// Returns null when there are no textures or when a fixed index lies beyond the last one.
IDirect3DBaseTexture9* Map::GetCurrentTexture() const
{
    int index = GetFrameIndex();
    if (index < 0 || static_cast<size_t>(index) >= m_Textures.size())
        return nullptr;
    return m_Textures[index];
}

// ---- non-virtual operations ----------------------------------------------------------

void Map::ChangeFrameRate(float rate)
{
    // The frames played so far are banked before the clock restarts; reversing the steps would
    // lose them. After 2 seconds at rate 10 the offset grows by 20, and the new rate counts on
    // from there.
    m_fFrameOffset += m_fFrameRate * static_cast<float>(m_FrameClock.GetTime());
    m_FrameClock.SetTime(0.0f);
    m_fFrameRate = rate;
}

// Zero or more pins that frame; a negative index hands control back to the frame rate.
void Map::SetFixedFrameIndex(int index)
{
    m_iFixedFrameIndex = index;
}

void Map::SetAddressModes(DWORD addressU, DWORD addressV)
{
    m_dwAddressU = addressU;
    m_dwAddressV = addressV;
    m_bChanged = true;
}

void Map::ClearTextures()
{
    m_Textures.clear();
    m_bChanged = true;
}

void Map::ResetTexCoordIndex()
{
    m_uTexCoordChannel = 0;
    m_bChanged = true;
}

IDirect3DTexture9* Map::GetFirstTexture() const
{
    return m_Textures.empty() ? nullptr : m_Textures.front();
}

void Map::SetTransformOffset(float u, float v)
{
    m_fOffsetU = u;
    m_fOffsetV = v;
}

void Map::SetTransformScale(float u, float v)
{
    m_fScaleFactorU = u;
    m_fScaleFactorV = v;
}

// Reads and clears the change flag, so one change is reported once. A map with textures and a
// frame rate or fixed index reports true on every call and leaves the flag set.
bool Map::TakeChanged()
{
    bool animated = m_fFrameRate > 0.0f || m_iFixedFrameIndex >= 0;
    if (animated && !m_Textures.empty())
        return true;
    bool changed = m_bChanged;
    m_bChanged = false;
    return changed;
}

// ---- process-wide settings ----------------------------------------------------------

void Map::SetTextureSizeModifier(CTextureSizeModifier* modifier)
{
    g_pSizeModifier = modifier;
}

Map::CTextureSizeModifier* Map::GetTextureSizeModifier()
{
    return g_pSizeModifier;
}

// Returns the old filter so that a caller can put it back after a temporary change.
DWORD Map::SetTextureFilter(DWORD filter)
{
    DWORD previous = g_dwTextureFilter;
    g_dwTextureFilter = filter;
    return previous;
}

DWORD Map::GetTextureFilter()
{
    return g_dwTextureFilter;
}

void Map::SetMipLevels(UINT diffuse, UINT diffuseAlpha, UINT alpha, UINT lightMap)
{
    g_uDiffuseMips = diffuse;
    g_uDiffuseAlphaMips = diffuseAlpha;
    g_uAlphaMips = alpha;
    g_uLightMapMips = lightMap;
}

void Map::SetAllMipLevels(UINT levels)
{
    SetMipLevels(levels, levels, levels, levels);
}

UINT Map::GetDiffuseMipLevels() { return g_uDiffuseMips; }
UINT Map::GetDiffuseAlphaMipLevels() { return g_uDiffuseAlphaMips; }
UINT Map::GetAlphaMipLevels() { return g_uAlphaMips; }
UINT Map::GetLightMapMipLevels() { return g_uLightMapMips; }

// ---- DiffuseMap -----------------------------------------------------------------------

void DiffuseMap::SetByteOption(uint8_t option)
{
    m_uByteOption = option;
}

uint8_t DiffuseMap::GetByteOption() const
{
    return m_uByteOption;
}
