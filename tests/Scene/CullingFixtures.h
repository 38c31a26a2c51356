#pragma once
// Inward-facing planes of an axis-aligned view box, the stand-in for a
// camera frustum in the culling tests.

#include <d3dx9math.h>

#include <array>

namespace SceneTest
{
// Inside: lo.x < x < hi.x and so on; planes in the order left, right,
// bottom, top, near, far.
inline std::array<D3DXPLANE, 6> BoxFrustum(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
{
    return {D3DXPLANE(1, 0, 0, -lo.x), D3DXPLANE(-1, 0, 0, hi.x), D3DXPLANE(0, 1, 0, -lo.y),
            D3DXPLANE(0, -1, 0, hi.y), D3DXPLANE(0, 0, 1, -lo.z), D3DXPLANE(0, 0, -1, hi.z)};
}

inline std::array<D3DXPLANE, 6> HugeFrustum()
{
    return BoxFrustum(D3DXVECTOR3(-1e5f, -1e5f, -1e5f), D3DXVECTOR3(1e5f, 1e5f, 1e5f));
}
}  // namespace SceneTest
