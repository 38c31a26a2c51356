#pragma once
// a·x + b·y + c·z + d of a plane at a point: the side of the plane the
// point lies on (mingw's D3DXPlaneDotCoord wants a four-component vector).
// The camera's frustum test (PlaneDistance) adds c·z + d first; the two
// orders can differ in the last bit for a point on a plane, so each test
// keeps its own.

#include <d3dx9math.h>

inline float ScenePlaneSide(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}
