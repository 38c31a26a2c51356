#pragma once
// System-memory copy of the positions and normals of one scene mesh: the
// per-frame data of an object's vertex animation, blended into its Mesh.

#include "Engine/RefCounter.h"

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

namespace ScenePack
{
class Mesh;
}

class SoftwareMesh : public RefCounter
{
public:
    struct Vertex
    {
        D3DXVECTOR3 position;
        D3DXVECTOR3 normal;
    };
    static_assert(sizeof(Vertex) == 24, "software vertex is 24 bytes");

    // One record per vertex: the first 24 bytes of each vertex of the
    // message. A vertex format too small to hold a position and a normal,
    // or vertex data shorter than the count says, is logged and yields only
    // the complete vertices.
    explicit SoftwareMesh(const ScenePack::Mesh& message);
    ~SoftwareMesh() override = default;

    const Vertex* GetVertices() const { return m_Vertices.empty() ? nullptr : m_Vertices.data(); }
    uint32_t GetVertexCount() const { return static_cast<uint32_t>(m_Vertices.size()); }

private:
    std::vector<Vertex> m_Vertices;
};
