// The debug overlay's lines, shapes and triangles.
#include "Engine/DebugInfo.h"

#include "Engine/VectorMath.h"

#include <cmath>

namespace
{
// The circle basis of a normal: u = n x z, or n x y when n points up.
void CircleBasis(const D3DXVECTOR3& normal, D3DXVECTOR3* u, D3DXVECTOR3* v)
{
    *u = normal.z > 0.9f ? Cross(normal, D3DXVECTOR3(0, 1, 0)) : Cross(normal, D3DXVECTOR3(0, 0, 1));
    *v = Cross(normal, *u);
}

const float kPi = 3.14159265358979f;
}

// Every call appends two vertices of its own and two indices, which is how a line list reads them:
// in pairs, with nothing shared between lines. The colour arrives already packed so that a shape
// of many lines converts it once. Nothing is drawn here; the line only joins m_Lines.
void CDebugInfo::AddLineVertices(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, DWORD colour)
{
    int a = m_Lines.AddVertex(SimpleMeshVertex{p0.x, p0.y, p0.z, colour});
    int b = m_Lines.AddVertex(SimpleMeshVertex{p1.x, p1.y, p1.z, colour});
    m_Lines.AddIndex(a);
    m_Lines.AddIndex(b);
}

void CDebugInfo::AddLine(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR4& colour)
{
    AddLineVertices(p0, p1, PackColorARGB(colour));
}

void CDebugInfo::AddBoxCorners(const D3DXVECTOR3 corners[8], const D3DXVECTOR4& colour)
{
    // The first eight pairs walk the rings 0-3 and 4-7, and the last four join each corner n + 4
    // to corner n. Callers must therefore pass two faces whose corners run in the same order, or
    // the joining edges cross the box.
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {4, 0}, {5, 1}, {6, 2}, {7, 3}};
    const DWORD packed = PackColorARGB(colour);
    for (const auto& edge : kEdges)
        AddLineVertices(corners[edge[0]], corners[edge[1]], packed);
}

void CDebugInfo::AddAxisBox(const D3DXVECTOR3& centre, float sizeX, float sizeY, float sizeZ,
                            const D3DXVECTOR4& colour)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    AddBox(centre, D3DXVECTOR3(sizeX, sizeY, sizeZ), identity, colour);
}

// The box is built around the origin, turned, and only then moved to its centre, so the
// orientation pivots about the middle of the box.
void CDebugInfo::AddBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& size, const D3DXMATRIX& orientation,
                        const D3DXVECTOR4& colour)
{
    const D3DXVECTOR3 h = size * 0.5f;
    // Bottom face (z -) then top face (z +), each counter-clockwise.
    const D3DXVECTOR3 local[8] = {{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {h.x, h.y, -h.z}, {-h.x, h.y, -h.z},
                                  {-h.x, -h.y, h.z},  {h.x, -h.y, h.z},  {h.x, h.y, h.z},  {-h.x, h.y, h.z}};
    D3DXVECTOR3 corners[8];
    for (int i = 0; i < 8; ++i)
    {
        // TransformNormal uses only the upper 3x3 part of the matrix, so a translation in
        // orientation has no effect and the centre is added separately. A scale in the matrix does
        // change the size of the box.
        D3DXVec3TransformNormal(&corners[i], &local[i], &orientation);
        corners[i] += centre;
    }
    AddBoxCorners(corners, colour);
}

void CDebugInfo::AddGrid(const D3DXVECTOR3& centre, float width, float height, int cellsX, int cellsY,
                         const D3DXVECTOR4& colour)
{
    // Zero cells would divide by zero in the steps below, so such a grid adds nothing.
    if (cellsX < 1 || cellsY < 1)
        return;
    const DWORD packed = PackColorARGB(colour);
    const float x0 = centre.x - width / 2, y0 = centre.y - height / 2;
    // The inclusive bound draws both borders. With centre.x 0, width 10 and 5 cells, x runs -5,
    // -3, -1, 1, 3, 5: six lines for five cells. All of them lie in the plane z = centre.z.
    for (int i = 0; i <= cellsX; ++i)
    {
        float x = x0 + float(i) * width / float(cellsX);
        AddLineVertices(D3DXVECTOR3(x, y0, centre.z), D3DXVECTOR3(x, y0 + height, centre.z), packed);
    }
    for (int i = 0; i <= cellsY; ++i)
    {
        float y = y0 + float(i) * height / float(cellsY);
        AddLineVertices(D3DXVECTOR3(x0, y, centre.z), D3DXVECTOR3(x0 + width, y, centre.z), packed);
    }
}

void CDebugInfo::AddCircle(const D3DXVECTOR3& centre, float radius, const D3DXVECTOR3& normal,
                           const D3DXVECTOR4& colour)
{
    const DWORD packed = PackColorARGB(colour);
    D3DXVECTOR3 u, v;
    CircleBasis(normal, &u, &v);
    const int segments = 40;
    // Each step turns 9 degrees, so point(10) lies a quarter turn on, at centre + radius * v.
    // point(40) comes back to the start after a full turn, which lets the loop close the circle
    // without wrapping the index.
    auto point = [&](int i) {
        float t = float(i) * 2.0f * kPi / float(segments);
        return centre + radius * (u * std::cos(t) + v * std::sin(t));
    };
    for (int i = 0; i < segments; ++i)
        AddLineVertices(point(i), point(i + 1), packed);
}

// Three circles about the coordinate axes stand for the sphere, 120 lines in all. For these axis
// normals u and v have unit length, so each circle has the full radius.
void CDebugInfo::AddSphere(const D3DXVECTOR3& centre, float radius, const D3DXVECTOR4& colour)
{
    AddCircle(centre, radius, D3DXVECTOR3(1, 0, 0), colour);
    AddCircle(centre, radius, D3DXVECTOR3(0, 1, 0), colour);
    AddCircle(centre, radius, D3DXVECTOR3(0, 0, 1), colour);
}

void CDebugInfo::AddDiamond(const D3DXVECTOR3& centre, float size, const D3DXVECTOR4& colour)
{
    const DWORD packed = PackColorARGB(colour);
    const float h = size / 2;
    const D3DXVECTOR3 square[4] = {centre + D3DXVECTOR3(-h, -h, 0), centre + D3DXVECTOR3(h, -h, 0),
                                   centre + D3DXVECTOR3(h, h, 0), centre + D3DXVECTOR3(-h, h, 0)};
    // The tips stand 1.5 half-sizes from the centre, so the shape is taller than it is wide: size
    // 2 gives a square from -1 to 1 and tips at -1.5 and 1.5.
    const D3DXVECTOR3 top = centre + D3DXVECTOR3(0, 0, 1.5f * h);
    const D3DXVECTOR3 bottom = centre - D3DXVECTOR3(0, 0, 1.5f * h);
    for (int i = 0; i < 4; ++i)
    {
        // The modulo leads the last corner back to the first. Each corner also gets a line to both
        // tips, making twelve lines.
        AddLineVertices(square[i], square[(i + 1) % 4], packed);
        AddLineVertices(square[i], top, packed);
        AddLineVertices(square[i], bottom, packed);
    }
}

// base is the centre of the open end and the apex lies at direction * length. direction isn't
// normalized for that product, so a vector of length 2 doubles the height, while u and v are
// normalized and keep the rim at radius.
void CDebugInfo::AddCone(const D3DXVECTOR3& base, const D3DXVECTOR3& direction, float length, float radius,
                         const D3DXVECTOR4& colour)
{
    const DWORD packed = PackColorARGB(colour);
    const D3DXVECTOR3 apex = base + direction * length;
    const D3DXVECTOR3 u = Normalized(Cross(direction, D3DXVECTOR3(0, 1, 0)));
    const D3DXVECTOR3 v = Normalized(Cross(direction, u));
    // The rim has 20 segments of 18 degrees but 21 points: rim[20] is the full turn back to
    // rim[0], so the loop can read rim[i + 1] without wrapping.
    D3DXVECTOR3 rim[21];
    for (int i = 0; i <= 20; ++i)
    {
        float t = float(i) * kPi / 10.0f;
        rim[i] = base + radius * (u * std::cos(t) + v * std::sin(t));
    }
    for (int i = 0; i < 20; ++i)
        AddLineVertices(rim[i], rim[i + 1], packed);
    for (int i = 0; i <= 20; ++i)
        AddLineVertices(apex, rim[i], packed);
}

void CDebugInfo::AddCylinder(const D3DXVECTOR3& base, const D3DXVECTOR3& axis, float length, float radius,
                             bool spokesToTop, bool spokesToBottom, const D3DXVECTOR4& colour, float startAngle)
{
    const DWORD packed = PackColorARGB(colour);
    D3DXVECTOR3 u, v;
    CircleBasis(axis, &u, &v);
    // The top rim is the bottom rim shifted by this vector, so the height is length times the
    // length of axis.
    const D3DXVECTOR3 lift = axis * length;
    const int steps = 80;
    // startAngle is in radians and turns the whole set of points, and with it the wall lines and
    // spokes. One step is 4.5 degrees.
    auto rim = [&](int i) {
        float t = startAngle + float(i) * 2.0f * kPi / float(steps);
        return base + radius * (u * std::cos(t) + v * std::sin(t));
    };
    for (int i = 0; i < steps; ++i)
    {
        const D3DXVECTOR3 b0 = rim(i), b1 = rim(i + 1);
        AddLineVertices(b0, b1, packed);
        AddLineVertices(b0 + lift, b1 + lift, packed);
        AddLineVertices(b0, b0 + lift, packed);
        // Both kinds of spoke start at the centre of the base: these stay in the bottom disc, the
        // others slant up to the top rim. Each kind adds 80 lines to the 240 of the rims and wall.
        if (spokesToBottom)
            AddLineVertices(base, b0, packed);
        if (spokesToTop)
            AddLineVertices(base, b0 + lift, packed);
    }
}

void CDebugInfo::AddTriangle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                             const D3DXVECTOR4& colour)
{
    const DWORD packed = PackColorARGB(colour);
    // AddVertex returns the new vertex's index, which goes straight into the index list. The
    // corners keep the order p0, p1, p2, so the caller decides the winding.
    for (const D3DXVECTOR3* p : {&p0, &p1, &p2})
        m_Triangles.AddIndex(m_Triangles.AddVertex(SimpleMeshVertex{p->x, p->y, p->z, packed}));
}

void CDebugInfo::AddArrow(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float, const D3DXVECTOR4& colour)
{
    // The head starts at to and reaches one unit past it. From (0,0,0) to (5,0,0), d is (1,0,0),
    // the head is one unit wide at x = 5 and its tip lies at x = 6. Its size doesn't depend on the
    // arrow's length.
    const D3DXVECTOR3 d = Normalized(to - from);
    const D3DXVECTOR3 p = d.z >= 0.99f ? Normalized(Cross(d, D3DXVECTOR3(0, 1, 0)))
                                       : Normalized(Cross(d, D3DXVECTOR3(0, 0, 1)));
    const D3DXVECTOR3 q = Normalized(Cross(d, p));
    // Head: two crossed triangles.
    AddTriangle(to - p / 2, to + p / 2, to + d, colour);
    AddTriangle(to - q / 2, to + q / 2, to + d, colour);
    // Shaft: two crossed strips of half-width 0.1.
    for (const D3DXVECTOR3& side : {p * 0.1f, q * 0.1f})
    {
        // The two triangles share the diagonal from - side to to + side and together fill one flat
        // strip.
        AddTriangle(from - side, from + side, to + side, colour);
        AddTriangle(from - side, to + side, to - side, colour);
    }
}

void CDebugInfo::AddLine2D(const D3DXVECTOR2& p0, const D3DXVECTOR2& p1, const D3DXVECTOR4& colour)
{
    const DWORD packed = PackColorARGB(colour);
    // XYZRHW vertices are already in screen space and skip the world, view and projection
    // transforms, so x and y are pixels. Their different vertex layout is why they are kept in
    // m_ScreenLines, apart from the 3D lines.
    int a = m_ScreenLines.AddVertex(SimpleMeshVertexRHW{p0.x, p0.y, 0.0f, 1.0f, packed});
    int b = m_ScreenLines.AddVertex(SimpleMeshVertexRHW{p1.x, p1.y, 0.0f, 1.0f, packed});
    m_ScreenLines.AddIndex(a);
    m_ScreenLines.AddIndex(b);
}
