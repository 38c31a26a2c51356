#pragma once
// Walking vertex bytes of a flexible vertex format, and a CPU clipper that
// cuts an indexed mesh against a camera's view frustum.

#include "Engine/BufferManager.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <memory>
#include <vector>

class Camera;

// Where the parts the mesh code reads lie inside one vertex.
struct VertexLayout
{
    uint8_t hasNormal = 0;
    uint8_t normalOffset = 12;   // 12 for every format
    uint8_t hasDiffuse = 0;      // only reported for formats with texture coordinates
    uint8_t diffuseOffset = 12;  // 12, or 24 behind a normal
    uint8_t texCoordCount = 0;   // 0-15
    uint8_t texCoordOffset = 12;
};
static_assert(sizeof(VertexLayout) == 6, "VertexLayout is six bytes");

// The layout of a flexible-vertex-format code. Position formats other than
// D3DFVF_XYZ are not accounted for: the mesh code splits blend data off first.
VertexLayout DecodeVertexFormat(DWORD fvf);

// Clips the triangles of one indexed mesh against the six planes of a
// camera's view frustum into two system-memory pool buffers of its own
// ("FrustumClipping"), sized 1.5 x the source counts.
class FrustumClipper
{
public:
    // The vertex store of the source mesh: its bytes are read at every Clip.
    struct VertexSource
    {
        std::shared_ptr<const std::vector<uint8_t>> vertices;
        DWORD vertexFormat = 0;
        uint32_t stride = 0;
        uint32_t vertexCount = 0;
    };

    void Init(const VertexSource& vertices, const std::vector<uint16_t>& indices);
    void SetCamera(Camera* camera) { m_pCamera = camera; }
    // Fills the output buffers: triangles wholly inside as they are, the
    // others clipped and fanned. Without a camera or vertex data the output
    // holds no triangles. Clipping that would outgrow the buffers stops with
    // a log line and keeps what fits.
    void Clip(const D3DXMATRIX& world);
    // The same with the view and projection given directly.
    void Clip(const D3DXMATRIX& world, const D3DXMATRIX& view, const D3DXMATRIX& projection);

    std::shared_ptr<CManagedVertexBuffer> GetVertexBuffer() const { return m_pVertexBuffer; }
    std::shared_ptr<CManagedIndexBuffer> GetIndexBuffer() const { return m_pIndexBuffer; }
    int GetVertexCount() const { return m_iVertexCount; }
    int GetIndexCount() const { return m_iIndexCount; }

private:
    Camera* m_pCamera = nullptr;
    int m_iIndexCapacity = 0;
    int m_iVertexCapacity = 0;
    int m_iSourceVertexCount = 0;
    int m_iSourceIndexCount = 0;
    VertexSource m_Source;
    std::vector<uint16_t> m_Indices;
    int m_iVertexCount = 0;
    int m_iIndexCount = 0;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    VertexLayout m_Layout;
    uint32_t m_uStride = 0;
};
