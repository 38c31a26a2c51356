#pragma once
// Triangle against box (the mesh's triangle octree and the scene objects) and
// ray against box (the octree's ray walk). None allocates.

#include <d3dx9.h>

// 0 when the triangle (three vertices as 9 floats) touches the cube
// [-0.5, 0.5]^3, 1 when it does not.
int TriangleCubeIntersect(const float* vertices);
// Whether the triangle touches the axis-aligned box.
bool TriangleBoxOverlap(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax,
                        const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);
// The same with the box given as (max, min).
bool TriangleBoxOverlapMaxMin(const D3DXVECTOR3& boxMax, const D3DXVECTOR3& boxMin,
                              const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c);

// Slab test: whether the ray (origin + t * direction, t >= 0) meets the box.
bool RayBoxIntersect(const D3DXVECTOR3& direction, const D3DXVECTOR3& origin,
                     const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);
// One axis of the slab test on caller-held near and far parameters; true
// while the interval is still non-empty.
bool ClipRayToSlab(float* tNear, float* tFar, float origin, float direction, float slabMin,
                   float slabMax);
