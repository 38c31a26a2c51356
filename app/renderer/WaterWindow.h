#pragma once
// The part of the screen the water can show. The water's pixels read the
// refraction and depth targets at their own screen position, shifted by the
// ripples' slope by at most a known distance; nothing outside the water's
// projected rectangle widened by that shift is ever read. The passes that
// fill those targets draw only there: a scissor rectangle bounds the pixels
// and planes through the eye and its edges cull whole objects.

#include <d3dx9math.h>

#include <windows.h>

#include <vector>

struct CWaterWindow
{
    // Texture coordinates of the targets (0..1, v down).
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    bool IsFull() const { return u0 <= 0.0f && v0 <= 0.0f && u1 >= 1.0f && v1 >= 1.0f; }
    bool IsEmpty() const { return u0 >= u1 || v0 >= v1; }
};

// The rectangle of the eight world corners as seen through the view and
// projection, widened by the margin (texture units) on every side and kept
// to 0..1. The whole screen when a corner lies at or behind the eye plane.
CWaterWindow ProjectWaterWindow(const D3DXMATRIX& viewProjection, const D3DXVECTOR3 corners[8], float margin);

// The largest shift, in texture units, of the water effect's refraction
// lookup: refractIntensity x min(thickness, maxShiftThickness) x |n.xy|,
// where n is the normalised (slope x bumpStrength, 1) and slope the largest
// horizontal length of the grid's vertex normals (their z is 1). The
// interpolated normal of a pixel never slopes more than its triangle's
// corners.
float RefractionShiftMargin(float maxSlope, float bumpStrength, float refractIntensity, float maxShiftThickness);

// The pixels of a width x height target the window covers, widened by two
// pixels for filtering and rounding.
RECT WaterScissorRect(const CWaterWindow& window, UINT width, UINT height);

// Appends the corners of the part of a box (its lowest and highest corner,
// placed in the world by the matrix) that lies inside the six planes
// (world space, inside positive), in world space: the points where three
// of the twelve bounding planes meet inside all the others. Nothing when
// they do not meet.
void AppendClippedBoxCorners(const D3DXVECTOR3& low, const D3DXVECTOR3& high, const D3DXMATRIX& world,
                             const D3DXPLANE planes[6], std::vector<D3DXVECTOR3>* corners);

// Six planes (inside: positive) bounding what the view shows through the
// scissor rectangle of a width x height target: its four edges, the near
// and the far plane. For Mesh::IsInFrustum.
void WaterWindowPlanes(const D3DXMATRIX& viewProjection, const RECT& scissor, UINT width, UINT height,
                       D3DXPLANE planes[6]);
