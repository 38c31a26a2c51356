#pragma once
// Intersection tests and direction arithmetic shared by the scene objects and
// the meshes: triangle against box (the triangle octree), ray against box
// (its ray walk), light sphere against an object's box (light selection),
// directions as yaw and pitch, and a normalisation that leaves a null vector
// alone. None allocates.

#include <d3dx9.h>

#include <cstdint>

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

bool SphereBoxOverlap(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                      const D3DXVECTOR3& centre);
// Whether a light's sphere (world position, range measured along world z)
// touches an object's box given in object space.
bool LightTouchesBox(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float range,
                     const D3DXMATRIX& objectWorld, const D3DXVECTOR3& lightPosition);

// Yaw about z and pitch (positive downwards) of a direction; outputs may be null.
void DirectionToAngles(const D3DXVECTOR3& direction, float* yaw, float* pitch);
D3DXVECTOR3 AnglesToDirection(float yaw, float pitch);
// From a toward b along the shorter arc.
float LerpAngle(float a, float b, float t);
D3DXVECTOR3 SlerpDirection(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t);
// Writes in / |in| to out unless |in| is at most FLT_EPSILON; returns out.
D3DXVECTOR3* SafeNormalize(D3DXVECTOR3* out, const D3DXVECTOR3* in);
bool IsNearlyZero(float x);
uint32_t Hash3(uint32_t a, uint32_t b, uint32_t c);

D3DXVECTOR3 VecMultiply(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
D3DXVECTOR3 VecAdd(const D3DXVECTOR3& a, const D3DXVECTOR3& b);
void VecCopy(D3DXVECTOR3* out, const D3DXVECTOR3& in);
bool IsNaN(float x);
bool IsNaN(double x);
// FP_NAN, FP_INFINITE, FP_ZERO, FP_SUBNORMAL or FP_NORMAL.
int FloatClass(float x);
inline bool HasAllBits(uint32_t value, uint32_t mask) { return (value & mask) == mask; }
