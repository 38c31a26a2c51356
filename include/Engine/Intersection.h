#pragma once
// Intersection tests and direction arithmetic of the scene objects: the
// device layer's triangle-box and ray-box tests (BoxIntersection.h), light
// sphere against an object's box (light selection),
// directions as yaw and pitch, and a normalisation that leaves a null vector
// alone. None allocates.

#include "Engine/BoxIntersection.h"

#include <d3dx9.h>

#include <cstdint>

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
