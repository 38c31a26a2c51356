// Small helpers for cameras and lights built without a scene: default
// lights, texture and shader loading for tools, cube-face views, the
// trackball and the look-at camera.
#include "Engine/Camera.h"

#include "Engine/Log.h"
#include "Engine/ResourceManager.h"

#include <algorithm>
#include <cmath>

// Builds Direct3D 9 lights, textures, shaders and matrices from plain arguments, and keeps two
// small stateful camera helpers. The loaders report failure through an HRESULT, while the matrix
// and quaternion helpers fall back to identity. CDragRotator relies on the size and radius stored
// by SetWindow: HandleMessage maps mouse messages through ScreenToSphere into a rotation and a
// translation, which GetMatrix combines. CLookAtCamera recomputes its matrices inside its setters,
// so they match the last parameters given.
void MakeDefaultLight(D3DLIGHT9* light, D3DLIGHTTYPE type, float x, float y, float z)
{
    // Fields not assigned below, such as ambient, specular and the spot cone, become zero instead
    // of keeping what the caller's memory held.
    ZeroMemory(light, sizeof(*light));
    light->Type = type;
    light->Diffuse.r = 1.0f;
    light->Diffuse.g = 1.0f;
    light->Diffuse.b = 1.0f;
    light->Diffuse.a = 0.0f;
    light->Position = D3DXVECTOR3(x, y, z);
    D3DXVECTOR3 direction(x, y, z);
    // The direction runs from the origin through the position: (0, 3, 4) gives (0, 0.6, 0.8).
    D3DXVec3Normalize(reinterpret_cast<D3DXVECTOR3*>(&light->Direction), &direction);
    light->Range = 1000.0f;
}

HRESULT LoadManagedTexture(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                           D3DFORMAT format)
{
    HRESULT hr = D3DXCreateTextureFromFileExA(device, fileName, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, format,
                                              D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr,
                                              nullptr, texture);
    // Only a successful load is registered, because *texture holds no usable pointer otherwise.
    if (SUCCEEDED(hr))
        CResourceManager::Instance()->AddTexture(fileName, *texture);
    return hr;
}

namespace
{
// The colour in the texel format, or false for a format without a key.
bool KeyInFormat(D3DFORMAT format, D3DCOLOR colour, DWORD* key, UINT* bytes)
{
    const DWORD a = (colour >> 24) & 0xFF, r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
        *key = colour;
        *bytes = 4;
        return true;
    // Each channel keeps its top bits: 0xFFFF00FF becomes 0x8000 | 0x7C00 | 0 | 0x1F = 0xFC1F.
    // Colours that differ only in the dropped bits share one key.
    case D3DFMT_A1R5G5B5:
        *key = ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
        *bytes = 2;
        return true;
    case D3DFMT_A4R4G4B4:
        *key = ((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
        *bytes = 2;
        return true;
    default:
        return false;
    }
}
}

HRESULT ClearColorKeyTexels(IDirect3DTexture9* texture, D3DCOLOR colour)
{
    D3DSURFACE_DESC desc;
    HRESULT hr = texture->GetLevelDesc(0, &desc);
    if (FAILED(hr))
        return hr;
    DWORD key = 0;
    UINT bytes = 0;
    // The format is checked before the lock, so this early return has nothing to unlock.
    if (!KeyInFormat(desc.Format, colour, &key, &bytes))
        return E_FAIL;
    D3DLOCKED_RECT locked;
    hr = texture->LockRect(0, &locked, nullptr, 0);
    if (FAILED(hr))
        return hr;
    for (UINT y = 0; y < desc.Height; ++y)
    {
        // Rows are stepped by Pitch, not by width times texel size, because the driver may pad
        // them.
        BYTE* row = static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
        for (UINT x = 0; x < desc.Width; ++x)
        {
            if (bytes == 4)
            {
                DWORD* texel = reinterpret_cast<DWORD*>(row) + x;
                if (*texel == key)
                    *texel = 0;
            }
            else
            {
                WORD* texel = reinterpret_cast<WORD*>(row) + x;
                if (*texel == key)
                    *texel = 0;
            }
        }
    }
    texture->UnlockRect(0);
    return S_OK;
}

HRESULT AssembleVertexShaderFile(IDirect3DDevice9* device, const char* fileName, IDirect3DVertexShader9** shader)
{
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    HRESULT hr = D3DXAssembleShaderFromFileA(fileName, nullptr, nullptr, 0, &code, &errors);
    // The message buffer is tested apart from the result, so its text is logged and released
    // whether or not assembly succeeded.
    if (errors)
    {
        LogPrintf("%s: %s\n", fileName, static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    if (SUCCEEDED(hr) && code)
        hr = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
    if (code)
        code->Release();
    return hr;
}

D3DXMATRIX CubeFaceViewMatrix(DWORD face)
{
    static const D3DXVECTOR3 directions[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // The Y faces look along the Y axis, so they need a Z up vector; a parallel one would leave
    // the look-at matrix without a right axis.
    static const D3DXVECTOR3 ups[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    D3DXMATRIX view;
    D3DXMatrixIdentity(&view);
    if (face > 5)
        return view;
    const D3DXVECTOR3 eye(0.0f, 0.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &directions[face], &ups[face]);
    return view;
}

D3DXQUATERNION TrackballRotation(HWND window, float radius)
{
    D3DXQUATERNION q;
    D3DXQuaternionIdentity(&q);
    POINT cursor;
    RECT client;
    if (!GetCursorPos(&cursor) || !ScreenToClient(window, &cursor) || !GetClientRect(window, &client))
        return q;
    // A minimised window has an empty client area; the minimum of 1 keeps the divisions below
    // defined.
    const float width = static_cast<float>(std::max<LONG>(1, client.right - client.left));
    const float height = static_cast<float>(std::max<LONG>(1, client.bottom - client.top));
    const float sx = 2.0f * static_cast<float>(cursor.x) / width - 1.0f;
    const float sy = 2.0f * static_cast<float>(cursor.y) / height - 1.0f;
    // At the exact centre the point lies on the pole, and their cross product gives no axis to
    // turn about.
    if (sx == 0.0f && sy == 0.0f)
        return q;
    const float d = std::sqrt(sx * sx + sy * sy);
    // Near the centre the point lies on a sphere, further out on a hyperbola that never drops to
    // zero. They meet at d = 0.7071 * radius, where both give z = 0.7071 * radius.
    const float z = d < radius * 0.7071067811865476f ? std::sqrt(radius * radius - d * d) : radius * radius / (2.0f * d);
    const D3DXVECTOR3 point(sx, sy, z), pole(0.0f, 0.0f, radius);
    D3DXVECTOR3 axis;
    D3DXVec3Cross(&axis, &point, &pole);
    const D3DXVECTOR3 chord = pole - point;
    // Half the chord over the radius is the sine of half the angle. A chord as long as the radius
    // gives 0.5, so the rotation is 2 * 30 = 60 degrees.
    const float t = std::max(-1.0f, std::min(1.0f, D3DXVec3Length(&chord) / (2.0f * radius)));
    D3DXQuaternionRotationAxis(&q, &axis, 2.0f * std::asin(t));
    return q;
}

// ---- CDragRotator ---------------------------------------------------------------

CDragRotator::CDragRotator()
    : m_vDownPoint(0.0f, 0.0f, 0.0f), m_vTranslation(0.0f, 0.0f, 0.0f)
{
    D3DXQuaternionIdentity(&m_qDown);
    D3DXQuaternionIdentity(&m_qNow);
}

void CDragRotator::SetWindow(int width, int height, float radius)
{
    m_iWidth = std::max(1, width);
    m_iHeight = std::max(1, height);
    m_fRadius = radius;
}

// Maps a client point to a unit vector, with y flipped to point up. In a 200 by 100 window with
// radius 1, (150, 50) gives sx = 0.5, sy = 0 and z = 0.866.
D3DXVECTOR3 CDragRotator::ScreenToSphere(float x, float y) const
{
    const float sx = (x - m_iWidth * 0.5f) / (m_fRadius * m_iWidth * 0.5f);
    const float sy = -(y - m_iHeight * 0.5f) / (m_fRadius * m_iHeight * 0.5f);
    const float mag = sx * sx + sy * sy;
    // Points beyond the ball are pulled to its rim, so the result keeps unit length and the square
    // root below never sees a negative number.
    if (mag > 1.0f)
    {
        const float scale = 1.0f / std::sqrt(mag);
        return D3DXVECTOR3(sx * scale, sy * scale, 0.0f);
    }
    return D3DXVECTOR3(sx, sy, std::sqrt(1.0f - mag));
}

bool CDragRotator::HandleMessage(HWND, UINT message, WPARAM, LPARAM lParam)
{
    // The cast to short keeps the sign, since coordinates are negative left of or above the client
    // area.
    const int x = static_cast<short>(LOWORD(lParam));
    const int y = static_cast<short>(HIWORD(lParam));
    switch (message)
    {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        m_bDrag = true;
        m_iButton = message == WM_LBUTTONDOWN ? 0 : message == WM_RBUTTONDOWN ? 1 : 2;
        m_qDown = m_qNow;
        m_vDownPoint = ScreenToSphere(static_cast<float>(x), static_cast<float>(y));
        m_LastPoint = {x, y};
        return true;
    case WM_MOUSEMOVE:
        if (!m_bDrag)
            return false;
        if (m_iButton == 0)
        {
            const D3DXVECTOR3 now = ScreenToSphere(static_cast<float>(x), static_cast<float>(y));
            D3DXVECTOR3 axis;
            D3DXVec3Cross(&axis, &m_vDownPoint, &now);
            // For unit vectors, cross and dot product form a unit quaternion that turns by twice
            // the angle between them: 30 degrees of drag turns 60.
            const D3DXQUATERNION step(axis.x, axis.y, axis.z, D3DXVec3Dot(&m_vDownPoint, &now));
            // The step is applied to the rotation at button-down, not to the previous move, so
            // returning to the start point restores it and rounding does not build up.
            m_qNow = m_qDown * step;
        }
        else
        {
            // Panning is incremental, from the last point. A drag across the full width moves by
            // twice the radius.
            const float dx = static_cast<float>(x - m_LastPoint.x) * 2.0f * m_fRadius / m_iWidth;
            const float dy = static_cast<float>(y - m_LastPoint.y) * 2.0f * m_fRadius / m_iHeight;
            if (m_iButton == 1)
            {
                m_vTranslation.x += dx;
                m_vTranslation.y -= dy;
            }
            else
                m_vTranslation.z += dy * 5.0f;
        }
        m_LastPoint = {x, y};
        return true;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
        m_bDrag = false;
        return true;
    default:
        return false;
    }
}

D3DXMATRIX CDragRotator::GetMatrix() const
{
    D3DXMATRIX rotation, translation;
    D3DXMatrixRotationQuaternion(&rotation, &m_qNow);
    D3DXMatrixTranslation(&translation, m_vTranslation.x, m_vTranslation.y, m_vTranslation.z);
    // With row vectors the rotation comes first, so the translation is not turned by it.
    return rotation * translation;
}

// ---- CLookAtCamera ----------------------------------------------------------------

CLookAtCamera::CLookAtCamera()
{
    SetViewParams(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.0f, 1.0f, 0.0f));
    SetProjParams(0.7853982f, 1.0f, 1.0f, 1000.0f);
}

void CLookAtCamera::SetViewParams(const D3DXVECTOR3& eye, const D3DXVECTOR3& lookAt, const D3DXVECTOR3& up)
{
    m_vEye = eye;
    m_vLookAt = lookAt;
    m_vUp = up;
    D3DXMatrixLookAtLH(&m_matView, &m_vEye, &m_vLookAt, &m_vUp);
    // The inverse view holds the camera's axes in its first three rows and the eye in its fourth,
    // so it must be rebuilt with every view change.
    D3DXMatrixInverse(&m_matBillboard, nullptr, &m_matView);
}

void CLookAtCamera::SetProjParams(float fov, float aspect, float nearPlane, float farPlane)
{
    D3DXMatrixPerspectiveFovLH(&m_matProjection, fov, aspect, nearPlane, farPlane);
}
