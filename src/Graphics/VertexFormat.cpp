// Vertex layouts of flexible vertex formats, and the CPU frustum clipper.

#include "Engine/VertexFormat.h"

#include "Engine/Log.h"
#include "Engine/Mesh.h"

#include <cmath>
#include <cstring>

// Walks the vertex in its fixed FVF order: position, normal, diffuse, specular, texture
// coordinates. Each element present pushes the texture offset on, so 0x152 (position, normal,
// diffuse, one texture set) gives 24 + 4 = 28.
VertexLayout DecodeVertexFormat(DWORD fvf)
{
    VertexLayout layout;
    if (fvf & D3DFVF_NORMAL)
    {
        layout.hasNormal = 1;
        // 24 is 12 bytes of position plus 12 bytes of normal.
        layout.diffuseOffset = 24;
        layout.texCoordOffset = 24;
    }
    // Bits 8 to 11 of an FVF hold the number of texture coordinate sets.
    layout.texCoordCount = static_cast<uint8_t>((fvf >> 8) & 0xF);
    if (layout.texCoordCount == 0)
        return layout;
    if (fvf & D3DFVF_DIFFUSE)
    {
        layout.hasDiffuse = 1;
        layout.texCoordOffset += 4;
    }
    if (fvf & D3DFVF_SPECULAR)
        layout.texCoordOffset += 4;
    return layout;
}

// Must run before Clip. The indices are copied, while the vertex data is read again through
// m_Source at every Clip.
void FrustumClipper::Init(const VertexSource& vertices, const std::vector<uint16_t>& indices)
{
    m_Source = vertices;
    m_Layout = DecodeVertexFormat(vertices.vertexFormat);
    m_uStride = vertices.stride;
    m_iSourceVertexCount = static_cast<int>(vertices.vertexCount);
    // Vertex data shorter than the count says is read only as far as it goes.
    if (m_Source.vertices && m_uStride)
    {
        size_t whole = m_Source.vertices->size() / m_uStride;
        if (whole < static_cast<size_t>(m_iSourceVertexCount))
        {
            LogPrintf("FrustumClipper: vertex data holds %u of %u vertices\n", unsigned(whole),
                      unsigned(m_iSourceVertexCount));
            m_iSourceVertexCount = static_cast<int>(whole);
        }
    }
    m_iSourceIndexCount = static_cast<int>(indices.size());
    // Cutting adds vertices and triangles, so both buffers get half as much room again: 300 source
    // indices give space for 450. Clip stops adding once either limit is reached.
    m_iIndexCapacity = static_cast<int>(m_iSourceIndexCount * 1.5);
    m_iVertexCapacity = static_cast<int>(m_iSourceVertexCount * 1.5);
    m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        m_iVertexCapacity * m_uStride, vertices.vertexFormat, D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true,
        "FrustumClipping");
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(m_iIndexCapacity * 2, D3DFMT_INDEX16,
                                                                   D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true,
                                                                   "FrustumClipping");
    m_Indices = indices;
    m_iVertexCount = m_iSourceVertexCount;
    m_iIndexCount = 0;
}

void FrustumClipper::Clip(const D3DXMATRIX& world)
{
    D3DXMATRIX view, projection;
    if (!m_pCamera || !Mesh::GetSceneLinks()->GetCameraMatrices(m_pCamera, &view, &projection))
    {
        // Without camera matrices the index count is zero, so no triangles are left from an
        // earlier clip.
        m_iVertexCount = m_iSourceVertexCount;
        m_iIndexCount = 0;
        return;
    }
    Clip(world, view, projection);
}

namespace
{
D3DXVECTOR3 ReadVector(const uint8_t* vertex, size_t offset)
{
    // Copied bytewise because vertex data is a plain byte array with no promise of float
    // alignment.
    D3DXVECTOR3 v;
    std::memcpy(&v, vertex + offset, sizeof(v));
    return v;
}

// Positive on the inner side. The planes are not normalized, so this is a scaled distance; its
// sign and the ratio of two values for one plane are still exact enough to clip with.
float PlaneValue(const D3DXPLANE& p, const D3DXVECTOR3& v) { return p.a * v.x + p.b * v.y + p.c * v.z + p.d; }

// Interpolates float components from r towards s into out.
void Lerp(uint8_t* out, const uint8_t* r, const uint8_t* s, size_t offset, size_t count, float t)
{
    for (size_t i = 0; i < count; ++i)
    {
        float a, b;
        std::memcpy(&a, r + offset + i * 4, 4);
        std::memcpy(&b, s + offset + i * 4, 4);
        float v = a + (b - a) * t;
        std::memcpy(out + offset + i * 4, &v, 4);
    }
}
}

void FrustumClipper::Clip(const D3DXMATRIX& world, const D3DXMATRIX& view, const D3DXMATRIX& projection)
{
    // The world matrix is part of the product, so the planes come out in object space and the
    // vertices can be tested without transforming them.
    D3DXMATRIX m = world * view * projection;
    auto column = [&m](int j) { return D3DXVECTOR4(m(0, j), m(1, j), m(2, j), m(3, j)); };
    const D3DXVECTOR4 c1 = column(0), c2 = column(1), c3 = column(2), c4 = column(3);
    // Direct3D keeps points with -w <= x <= w, -w <= y <= w and 0 <= z <= w. Each sum is one of
    // these limits written as a plane; near is c3 alone because z starts at 0 rather than -w.
    const D3DXVECTOR4 sums[6] = {c4 + c1, c4 - c1, c4 - c2, c4 + c2, c3, c4 - c3};
    D3DXPLANE planes[6];
    for (int i = 0; i < 6; ++i)
        planes[i] = D3DXPLANE(sums[i].x, sums[i].y, sums[i].z, sums[i].w);

    m_iVertexCount = m_iSourceVertexCount;
    m_iIndexCount = 0;
    if (!m_Source.vertices || !m_pVertexBuffer || !m_pIndexBuffer)
        return;
    uint8_t* out = static_cast<uint8_t*>(m_pVertexBuffer->Lock(true));
    uint16_t* outIndices = static_cast<uint16_t*>(m_pIndexBuffer->Lock(true));
    if (!out || !outIndices)
        return;
    const size_t stride = m_uStride;
    // The source vertices keep their places at the front, so the original indices stay valid;
    // vertices made by cutting are appended behind them.
    std::memcpy(out, m_Source.vertices->data(), size_t(m_iSourceVertexCount) * stride);

    const size_t texPairs = m_Layout.texCoordCount < 3 ? m_Layout.texCoordCount : 3;
    auto position = [&](int v) { return ReadVector(out + size_t(v) * stride, 0); };
    bool full = false;
    auto emit = [&](int a, int b, int c) {
        // Room is checked for a whole triangle, so the index count stays a multiple of three.
        if (m_iIndexCount + 3 > m_iIndexCapacity)
        {
            full = true;
            return;
        }
        outIndices[m_iIndexCount++] = static_cast<uint16_t>(a);
        outIndices[m_iIndexCount++] = static_cast<uint16_t>(b);
        outIndices[m_iIndexCount++] = static_cast<uint16_t>(c);
    };

    for (int i = 0; i + 2 < static_cast<int>(m_Indices.size()) && !full; i += 3)
    {
        int tri[3] = {m_Indices[i], m_Indices[i + 1], m_Indices[i + 2]};
        // Init may have lowered the vertex count to what the data holds; triangles that point past
        // it are dropped.
        if (tri[0] >= m_iSourceVertexCount || tri[1] >= m_iSourceVertexCount || tri[2] >= m_iSourceVertexCount)
            continue;
        bool inside = true;
        for (const D3DXPLANE& p : planes)
            for (int v : tri)
                inside = inside && PlaneValue(p, position(v)) >= 0.0f;
        // Triangles wholly inside, touching a plane included, keep their original vertices and
        // cost no new ones.
        if (inside)
        {
            emit(tri[0], tri[1], tri[2]);
            continue;
        }
        // The triangle is cut by one plane after another, the output polygon of each cut being the
        // input of the next. It holds vertex indices, not copies.
        std::vector<int> polygon(tri, tri + 3), next;
        for (const D3DXPLANE& p : planes)
        {
            next.clear();
            for (size_t k = 0; k < polygon.size() && !full; ++k)
            {
                // The corner before s, wrapping round: for k = 0 it is the last one, which closes
                // the outline.
                int r = polygon[(k + polygon.size() - 1) % polygon.size()];
                int s = polygon[k];
                float pr = PlaneValue(p, position(r));
                float ps = PlaneValue(p, position(s));
                bool rIn = pr > 0.0f, sIn = ps > 0.0f;
                if (rIn != sIn)
                {
                    // Besides the buffer size, 65536 is the limit because the indices are 16 bits
                    // wide.
                    if (m_iVertexCount >= m_iVertexCapacity || m_iVertexCount >= 65536)
                    {
                        full = true;
                        break;
                    }
                    // The fraction of the way from r to s where the plane value is zero. With pr =
                    // 3 and ps = -1 it is 1 / (1 + 1/3) = 0.75. If pr is 0 the quotient is
                    // infinite and t becomes 0, which is r itself.
                    float t = 1.0f / (1.0f + std::fabs(ps / pr));
                    uint8_t* nv = out + size_t(m_iVertexCount) * stride;
                    const uint8_t* rv = out + size_t(r) * stride;
                    const uint8_t* sv = out + size_t(s) * stride;
                    // Starts as a copy of r, so whatever is not interpolated below, such as the
                    // colours, keeps the value of r.
                    std::memcpy(nv, rv, stride);
                    Lerp(nv, rv, sv, 0, 3, t);
                    if (m_Layout.hasNormal)
                        Lerp(nv, rv, sv, m_Layout.normalOffset, 3, t);
                    if (texPairs && m_Layout.texCoordOffset + texPairs * 8 <= stride)
                        Lerp(nv, rv, sv, m_Layout.texCoordOffset, texPairs * 2, t);
                    // The cut point goes in before s, which keeps the corners in order and so
                    // preserves the winding.
                    next.push_back(m_iVertexCount++);
                }
                if (sIn)
                    next.push_back(s);
            }
            polygon.swap(next);
            // Fewer than three corners means nothing is left of the triangle, and the loop below
            // then emits nothing.
            if (polygon.size() < 3 || full)
                break;
        }
        // Splits the convex polygon into a fan around its first corner: five corners give three
        // triangles.
        for (size_t k = 1; !full && k + 1 < polygon.size(); ++k)
            emit(polygon[0], polygon[k], polygon[k + 1]);
    }
    if (full)
        LogPrintf("FrustumClipper: clipped mesh outgrew its buffers (%i vertices, %i indices); the rest is left out\n",
                  m_iVertexCapacity, m_iIndexCapacity);
}
