/*
 * Turns the water's box into the part of the screen it can affect, and that part into limits for
 * drawing. ProjectWaterWindow makes a texture-space rectangle, widened by a margin such as the one
 * RefractionShiftMargin computes; WaterScissorRect turns it into pixels, and WaterWindowPlanes
 * turns such a pixel rectangle into six world planes. AppendClippedBoxCorners cuts a box by six
 * planes of that kind and gives the corners of what remains. The functions keep no state, and
 * rounding goes outwards.
 */
#include "WaterWindow.h"

#include <algorithm>
#include <cmath>

CWaterWindow ProjectWaterWindow(const D3DXMATRIX& viewProjection, const D3DXVECTOR3 corners[8], float margin)
{
    CWaterWindow window;
    // Starts inside out, so the first corner sets both ends of each range.
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (int i = 0; i < 8; ++i)
    {
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &corners[i], &viewProjection);
        // A corner behind the eye has no place on the screen: the water may
        // then cover any part of it.
        if (!(clip.w > 1e-3f))
            return CWaterWindow();
        x0 = std::min(x0, clip.x / clip.w);
        x1 = std::max(x1, clip.x / clip.w);
        y0 = std::min(y0, clip.y / clip.w);
        y1 = std::max(y1, clip.y / clip.w);
    }
    // Clip space x and y run -1..1 with y up; texture space 0..1 with v down.
    window.u0 = std::clamp(x0 * 0.5f + 0.5f - margin, 0.0f, 1.0f);
    // For x from -0.5 to 0.25 and a margin of 0.05, u runs from 0.2 to 0.675. A box wholly off one
    // side clamps both ends to the same value, which IsEmpty reports.
    window.u1 = std::clamp(x1 * 0.5f + 0.5f + margin, 0.0f, 1.0f);
    // The flip of y makes the highest y the smallest v, so y1 gives v0 and y0 gives v1.
    window.v0 = std::clamp(-y1 * 0.5f + 0.5f - margin, 0.0f, 1.0f);
    window.v1 = std::clamp(-y0 * 0.5f + 0.5f + margin, 0.0f, 1.0f);
    return window;
}

float RefractionShiftMargin(float maxSlope, float bumpStrength, float refractIntensity, float maxShiftThickness)
{
    const float r = std::fabs(maxSlope * bumpStrength);
    // The horizontal part of the normalised (r, 1). Slope 3 with strength 0.25 gives r = 0.75 and
    // 0.75 / 1.25 = 0.6; it stays below 1 however steep the slope.
    const float horizontal = r / std::sqrt(1.0f + r * r);
    return std::fabs(refractIntensity) * std::max(maxShiftThickness, 0.0f) * horizontal;
}

RECT WaterScissorRect(const CWaterWindow& window, UINT width, UINT height)
{
    const LONG w = static_cast<LONG>(width), h = static_cast<LONG>(height);
    RECT rect;
    // Floor and ceil round outwards before the two pixels are added: u0 = 0.205 on 100 pixels is
    // 20.5, then 20, then 18.
    rect.left = std::clamp(static_cast<LONG>(std::floor(window.u0 * w)) - 2, 0L, w);
    rect.right = std::clamp(static_cast<LONG>(std::ceil(window.u1 * w)) + 2, 0L, w);
    rect.top = std::clamp(static_cast<LONG>(std::floor(window.v0 * h)) - 2, 0L, h);
    rect.bottom = std::clamp(static_cast<LONG>(std::ceil(window.v1 * h)) + 2, 0L, h);
    return rect;
}

void AppendClippedBoxCorners(const D3DXVECTOR3& low, const D3DXVECTOR3& high, const D3DXMATRIX& world,
                             const D3DXPLANE planes[6], std::vector<D3DXVECTOR3>* corners)
{
    // In the box's own space: a world plane p . (x W) >= 0 is (W p) . x >= 0.
    D3DXMATRIX transposed;
    // D3DXPlaneTransform expects the inverse transpose of the matrix that moves the points. Here
    // points go from world to box, by the inverse of world, so the plain transpose is what it
    // needs.
    D3DXMatrixTranspose(&transposed, &world);
    D3DXPLANE all[12] = {D3DXPLANE(1, 0, 0, -low.x), D3DXPLANE(-1, 0, 0, high.x), D3DXPLANE(0, 1, 0, -low.y),
                         D3DXPLANE(0, -1, 0, high.y), D3DXPLANE(0, 0, 1, -low.z), D3DXPLANE(0, 0, -1, high.z)};
    for (int i = 0; i < 6; ++i)
        D3DXPlaneTransform(&all[6 + i], &planes[i], &transposed);
    for (D3DXPLANE& plane : all)
    {
        // Unit normals make every plane's value a distance in box units, so one slack and one
        // determinant limit suit all twelve.
        const float length = std::sqrt(plane.a * plane.a + plane.b * plane.b + plane.c * plane.c);
        if (length > 0.0f)
            plane = D3DXPLANE(plane.a / length, plane.b / length, plane.c / length, plane.d / length);
    }
    const D3DXVECTOR3 size = high - low;
    // Grows with the box, so rounding doesn't lose corners lying on a plane: a largest side of 200
    // gives 0.02.
    const float slack = 1e-4f * std::max({std::fabs(size.x), std::fabs(size.y), std::fabs(size.z), 1.0f});
    for (int i = 0; i < 12; ++i)
        for (int j = i + 1; j < 12; ++j)
            for (int k = j + 1; k < 12; ++k)
            {
                const D3DXVECTOR3 ni(all[i].a, all[i].b, all[i].c), nj(all[j].a, all[j].b, all[j].c),
                    nk(all[k].a, all[k].b, all[k].c);
                D3DXVECTOR3 jk, ki, ij;
                D3DXVec3Cross(&jk, &nj, &nk);
                D3DXVec3Cross(&ki, &nk, &ni);
                D3DXVec3Cross(&ij, &ni, &nj);
                const float det = D3DXVec3Dot(&ni, &jk);
                // Two of the planes are parallel, or all three share a direction, so they don't
                // meet in one point.
                if (std::fabs(det) < 1e-6f)
                    continue;
                // Cramer's rule for the point where all three plane equations are zero. Where more
                // than three planes meet, the same point is appended more than once.
                const D3DXVECTOR3 p = -(all[i].d * jk + all[j].d * ki + all[k].d * ij) / det;
                bool inside = true;
                for (int m = 0; m < 12 && inside; ++m)
                    inside = all[m].a * p.x + all[m].b * p.y + all[m].c * p.z + all[m].d >= -slack;
                if (!inside)
                    continue;
                D3DXVECTOR3 placed;
                D3DXVec3TransformCoord(&placed, &p, &world);
                corners->push_back(placed);
            }
}

void WaterWindowPlanes(const D3DXMATRIX& m, const RECT& scissor, UINT width, UINT height, D3DXPLANE planes[6])
{
    // One more pixel, so that a triangle that only grazes the rectangle's
    // edge is kept.
    const float w = static_cast<float>(std::max(width, 1u)), h = static_cast<float>(std::max(height, 1u));
    // Pixels to clip space: left 51 on a width of 200 gives 50 / 200 * 2 - 1 = -0.5.
    const float x0 = (scissor.left - 1) / w * 2.0f - 1.0f;
    const float x1 = (scissor.right + 1) / w * 2.0f - 1.0f;
    const float y1 = 1.0f - (scissor.top - 1) / h * 2.0f;
    const float y0 = 1.0f - (scissor.bottom + 1) / h * 2.0f;
    // Row vectors: clip = p x M, so a clip coordinate is p dotted with a
    // column of M, and x >= x0 w is p . (column 1 - x0 column 4) >= 0.
    auto column = [&m](int c) { return D3DXVECTOR4(m(0, c), m(1, c), m(2, c), m(3, c)); };
    const D3DXVECTOR4 cx = column(0), cy = column(1), cz = column(2), cw = column(3);
    // Depth runs from 0 to w in Direct3D, so the near plane is the z column alone. The planes are
    // not normalised: their sign tells the side, but their value is no distance.
    const D3DXVECTOR4 rows[6] = {cx - x0 * cw, x1 * cw - cx, cy - y0 * cw, y1 * cw - cy, cz, cw - cz};
    for (int i = 0; i < 6; ++i)
        planes[i] = D3DXPLANE(rows[i].x, rows[i].y, rows[i].z, rows[i].w);
}
