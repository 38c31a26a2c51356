#pragma once
// Tangent frames for normal mapping: a tangent and a binormal per vertex of
// an indexed triangle list, averaged over the triangles that meet at each
// position and may be smoothed together. Where triangles at one shared
// vertex fall into different smoothing groups the vertex is split into
// copies; the vertex map tells which input vertex each vertex stems from.
// Self-contained: uses nothing else of the engine.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include <d3dx9math.h>

// One vertex as the caller fills it (position, normal, texture coordinates)
// and the mender completes it (tangent, binormal, w).
struct MendVertex
{
    D3DXVECTOR3 pos{0, 0, 0};
    D3DXVECTOR3 normal{0, 0, 0};
    float s = 0.0f;
    float t = 0.0f;
    D3DXVECTOR3 tangent{0, 0, 0};
    D3DXVECTOR3 binormal{0, 0, 0};
    // 1.0 once a binormal was set for the vertex (every vertex that lies on
    // a triangle); 0.0 on a vertex no triangle uses.
    float w = 0.0f;
};
static_assert(sizeof(MendVertex) == 60, "MendVertex is 15 floats");

struct MendTriangle
{
    uint32_t indices[3] = {0, 0, 0};
    D3DXVECTOR3 normal{0, 0, 0};
    D3DXVECTOR3 tangent{0, 0, 0};
    D3DXVECTOR3 binormal{0, 0, 0};
    bool visited = false;
    int group = -1;
    int id = 0;
};

class MeshMender
{
public:
    // Whether two triangles' face vectors are close enough to be averaged.
    class CanSmoothChecker
    {
    public:
        virtual ~CanSmoothChecker() = default;
        virtual bool Check(const MendTriangle& a, const MendTriangle& b, const float& minCosine) const = 0;
    };
    class CanSmoothNormalsChecker;
    class CanSmoothTangentsChecker;
    class CanSmoothBinormalsChecker;

    // A position compared exactly; hashed by the XOR of the raw bit patterns.
    struct PositionKey
    {
        float x, y, z;
        bool operator==(const PositionKey& o) const;
    };
    struct PositionHash
    {
        size_t operator()(const PositionKey& p) const;
    };
    typedef std::unordered_map<PositionKey, std::vector<int>, PositionHash> PositionMap;

    float m_fMinNormalsCreaseCos = 0.3f;
    float m_fMinTangentsCreaseCos = 0.0f;
    float m_fMinBinormalsCreaseCos = 0.0f;
    bool m_bNeighboursByIndex = false;

    // Vertex map = 0 .. n-1, face vectors of every triangle, the position
    // map. Indices must be below the vertex count (checked: a triangle that
    // is not is left out, with a log-free false result).
    bool BuildTriangles(std::vector<MendVertex>& vertices, const std::vector<uint32_t>& indices,
                        std::vector<uint32_t>& vertexMap);
    void SmoothTangentsAt(const std::vector<int>& triangleIds, std::vector<MendVertex>& vertices,
                          std::vector<uint32_t>& vertexMap, const PositionKey& position);
    void SmoothBinormalsAt(const std::vector<int>& triangleIds, std::vector<MendVertex>& vertices,
                           std::vector<uint32_t>& vertexMap, const PositionKey& position);
    void SmoothNormalsAt(const std::vector<int>& triangleIds, std::vector<MendVertex>& vertices,
                         std::vector<uint32_t>& vertexMap, const PositionKey& position);
    void MakeFramesOrthogonal(std::vector<MendVertex>& vertices) const;
    void RaiseWrappedCoordinates(std::vector<MendVertex>& vertices, std::vector<uint32_t>& indices,
                                 std::vector<uint32_t>& vertexMap) const;
    // Steps 1-5 with crease cosines 0 and neighbours by position: builds,
    // smooths tangents and binormals at every position, writes the corner
    // indices back over indices and makes the frames orthogonal. False when
    // an index was out of range (the triangle is dropped from indices).
    bool Run(std::vector<MendVertex>& vertices, std::vector<uint32_t>& indices, std::vector<uint32_t>& vertexMap);

    const std::vector<MendTriangle>& GetTriangles() const { return m_Triangles; }
    const PositionMap& GetPositionMap() const { return m_PositionMap; }
    // Position map entries in first-seen order (the order Run visits them).
    const std::vector<PositionKey>& GetPositionOrder() const { return m_PositionOrder; }
    uint32_t GetOriginalVertexCount() const { return m_uOriginalVertexCount; }
    // The mender's triangles' corner indices, three per triangle.
    void GetIndices(std::vector<uint32_t>& indices) const;

private:
    enum class Field { Normal, Tangent, Binormal };
    void SmoothAt(Field field, const std::vector<int>& triangleIds, std::vector<MendVertex>& vertices,
                  std::vector<uint32_t>& vertexMap, const PositionKey& position);
    void GroupTriangles(const std::vector<int>& triangleIds, const std::vector<MendVertex>& vertices,
                        const CanSmoothChecker& checker, float minCosine, std::vector<std::vector<int>>& groups);
    bool AreNeighbours(const MendTriangle& a, const MendTriangle& b, const std::vector<MendVertex>& vertices) const;

    std::vector<MendTriangle> m_Triangles;
    uint32_t m_uOriginalVertexCount = 0;
    PositionMap m_PositionMap;
    std::vector<PositionKey> m_PositionOrder;
};
