// Mesh construction from a scene-pack message: checks, skin split, the
// vertex-cache optimisation, the buffer slices, the welded-normal vertex set,
// copies and clones.

#include "Engine/Mesh.h"

#include "Engine/DXError.h"
#include "Engine/FormatString.h"
#include "Engine/Log.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Scene.pb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

namespace
{
// Builds a mesh from a pack message and keeps two views of it: system-memory arrays and slices of
// managed Direct3D buffers. Create checks the message, moves skin weights out, fills the slices,
// picks the normal set and then the material; the bounding box is computed last from the finished
// vertices. Any reordering is written back to the arrays, so that welding, export and cloning
// agree with the buffers. Copies share arrays and slices, while Clone gives the new mesh its own
// vertices.
bool g_bOptimizeMeshes = true;

// Every blended position format has the 0x4 or 0x8 bit set, so one test finds them all. Clearing
// these bits and setting D3DFVF_XYZ leaves a plain three-float position.
constexpr DWORD kBlendBits = D3DFVF_LASTBETA_UBYTE4 | 0x8 | 0x4;
// Size of the blend data between the position and the rest of a vertex, and of the part copied
// into one m_SkinData entry.
constexpr uint32_t kBlendBytes = 16;

// Copied bytewise because a vertex in a byte array need not be aligned for floats.
D3DXVECTOR3 ReadPosition(const uint8_t* vertex)
{
    D3DXVECTOR3 p;
    std::memcpy(&p, vertex, sizeof(p));
    return p;
}

// True when every entry is below count and none repeats.
bool IsPermutation(const std::vector<DWORD>& remap, size_t count)
{
    // The callers pass exactly count entries, so "in range and no repeats" also means that every
    // position is filled.
    std::vector<bool> seen(count, false);
    for (DWORD v : remap)
    {
        if (v >= count || seen[v])
            return false;
        seen[v] = true;
    }
    return true;
}
}

// Read when a mesh is created; meshes that already exist keep their order.
void Mesh::SetOptimizeMeshes(bool on) { g_bOptimizeMeshes = on; }

Mesh::Mesh(const ScenePack::Mesh& message, Scene* scene, GeomObject* owner, uint32_t meshIndex, bool optimize)
    : m_pVertices(std::make_shared<std::vector<uint8_t>>()),
      m_pIndices(std::make_shared<std::vector<uint16_t>>()),
      m_pOwner(owner),
      m_uMeshIndex(meshIndex),
      m_pScene(scene)
{
    // The owner is already set here, which the pattern test needs for the name. The test must come
    // before Create, which uses its result to choose the normals, and the box needs the vertices
    // that Create leaves.
    D3DXMatrixIdentity(&m_CachedWorld);
    m_bSmoothingPattern = GetSceneLinks()->MatchesObjectPattern(scene, GetOwnerName());
    Create(message, scene, optimize);
    ComputeBox();
}

// The vertex and index arrays and the buffer slices are shared with the source, so a write through
// one mesh shows in the other. The reference count is not copied: the new mesh starts its own.
Mesh::Mesh(const Mesh& s)
    : RefCounter(),
      m_pVertices(s.m_pVertices),
      m_SmoothedVertices(s.m_SmoothedVertices),
      m_bSmoothedBuilt(s.m_bSmoothedBuilt),
      m_uVertexCount(s.m_uVertexCount),
      m_pIndices(s.m_pIndices),
      m_uTriangleCount(s.m_uTriangleCount),
      m_pMaterial(s.m_pMaterial),
      m_pLastTechnique(s.m_pLastTechnique),
      m_bOmniTechnique(s.m_bOmniTechnique),
      m_dwVertexFormat(s.m_dwVertexFormat),
      m_SkinData(s.m_SkinData),
      m_bTransparent(s.m_bTransparent),
      m_pVertexBuffer(s.m_pVertexBuffer),
      m_uStride(s.m_uStride),
      m_pIndexBuffer(s.m_pIndexBuffer),
      m_dwCullMode(s.m_dwCullMode),
      m_vBoxMin(s.m_vBoxMin),
      m_vBoxMax(s.m_vBoxMax),
      m_Corners(s.m_Corners),
      m_CachedWorld(s.m_CachedWorld),
      m_bVisible(s.m_bVisible),
      m_bCullingEnabled(s.m_bCullingEnabled),
      m_bSetVertexFormat(s.m_bSetVertexFormat),
      m_bMaterialEnabled(s.m_bMaterialEnabled),
      m_Bones(s.m_Bones),
      m_bDumpRenderInformation(s.m_bDumpRenderInformation),
      m_pOwner(s.m_pOwner),
      m_uMeshIndex(s.m_uMeshIndex),
      m_bSmoothedInBuffer(s.m_bSmoothedInBuffer),
      m_VertexRemap(s.m_VertexRemap),
      m_Indices32(s.m_Indices32),
      m_bUsageOverridden(s.m_bUsageOverridden),
      m_dwUsageOverride(s.m_dwUsageOverride),
      m_OctreePositions(s.m_OctreePositions),
      m_OctreeRoot(s.m_OctreeRoot),
      m_pScene(s.m_pScene),
      m_pBoneInfoBuffer(s.m_pBoneInfoBuffer),
      m_BoneOffsets(s.m_BoneOffsets),
      m_BoneObjects(s.m_BoneObjects),
      m_Palette(s.m_Palette),
      m_bSkinningEnabled(s.m_bSkinningEnabled),
      m_pPaletteMaterial(s.m_pPaletteMaterial),
      m_pPaletteVariable(s.m_pPaletteVariable),
      m_bBoneDataResolved(s.m_bBoneDataResolved),
      m_bSmoothingPattern(s.m_bSmoothingPattern)
{
    std::memcpy(m_CachedPlanes, s.m_CachedPlanes, sizeof(m_CachedPlanes));
    m_pTangentBuffers[0] = s.m_pTangentBuffers[0];
    m_pTangentBuffers[1] = s.m_pTangentBuffers[1];
    // Occlusion state belongs to one mesh, so a copy starts visible to it and without a manager.
    m_pOccluderManager = nullptr;
    m_bOccluded = false;
}

Mesh::~Mesh() = default;

std::string Mesh::GetOwnerName() const { return GetSceneLinks()->GetOwnerName(m_pOwner); }

// Owner "Box" with mesh index 3 gives "Box_mesh03".
std::string Mesh::GetBufferName() const { return FormatString("%s_mesh%02u", GetOwnerName().c_str(), m_uMeshIndex); }

// An explicit choice made through SetBufferUsage wins. Otherwise skinned meshes get dynamic
// buffers, so the skin data must have been split off before this is asked.
DWORD Mesh::GetNewBufferUsage() const
{
    if (m_bUsageOverridden)
        return m_dwUsageOverride;
    return m_SkinData.empty() ? 0 : D3DUSAGE_DYNAMIC;
}

// The order of steps matters: the split changes format and stride, the buffers are sized from
// them, and the smoothed set is built from the final vertex order. Bad input is logged and reduced
// to what can be used, down to an empty mesh.
void Mesh::Create(const ScenePack::Mesh& message, Scene* scene, bool optimize)
{
    const std::string owner = GetOwnerName();
    m_dwVertexFormat = static_cast<DWORD>(message.vertexformat());
    if (m_dwVertexFormat & D3DFVF_DIFFUSE)
        LogPrintf("Object %s[%u] have vertex color.\n", owner.c_str(), m_uMeshIndex);
    m_uStride = D3DXGetFVFVertexSize(m_dwVertexFormat);
    if (message.numvertices() > 65535)
        LogPrintf("ERROR: Object %s contain more than 65535 vertices\n", owner.c_str());

    // The builders need whole vertices that start with a position; a message
    // that cannot give them becomes an empty mesh.
    const std::string& bytes = message.vertices();
    const DWORD position = m_dwVertexFormat & D3DFVF_POSITION_MASK;
    bool valid = true;
    // Positions must be three untransformed floats at the start of the vertex. D3DFVF_XYZRHW holds
    // screen coordinates, and its 0x4 bit would also pass for a blend bit further down.
    if (m_uStride < 12 || position == 0 || position == D3DFVF_XYZRHW || (m_dwVertexFormat & D3DFVF_XYZW) == D3DFVF_XYZW)
    {
        LogPrintf("ERROR: mesh %u of object %s has an unusable vertex format 0x%X\n", m_uMeshIndex, owner.c_str(),
                  unsigned(m_dwVertexFormat));
        valid = false;
    }
    else if (message.numvertices() < 0 || bytes.size() / m_uStride < size_t(message.numvertices()))
    {
        // The byte size is divided rather than the count multiplied, so a huge count cannot
        // overflow. With 32-byte vertices, 3199 bytes hold 99 vertices and a count of 100 is
        // refused; surplus bytes are accepted.
        LogPrintf("ERROR: mesh %u of object %s holds %u bytes of vertex data for %i vertices of %u bytes\n",
                  m_uMeshIndex, owner.c_str(), unsigned(bytes.size()), int(message.numvertices()), m_uStride);
        valid = false;
    }
    if (valid)
    {
        m_uVertexCount = static_cast<uint32_t>(message.numvertices());
        m_pVertices->assign(bytes.begin(), bytes.begin() + size_t(m_uVertexCount) * m_uStride);
        if (m_dwVertexFormat & kBlendBits)
        {
            DWORD split = (m_dwVertexFormat & ~kBlendBits) | D3DFVF_XYZ;
            // Checked here because SplitSkinData returns silently on a mismatch, which would leave
            // blend data inside the vertices.
            if (D3DXGetFVFVertexSize(split) + kBlendBytes != m_uStride)
            {
                LogPrintf("ERROR: mesh %u of object %s has an unusable blend format 0x%X\n", m_uMeshIndex,
                          owner.c_str(), unsigned(m_dwVertexFormat));
                valid = false;
            }
            else
                SplitSkinData();
        }
    }
    if (!valid)
    {
        m_uVertexCount = 0;
        m_pVertices->clear();
        m_SkinData.clear();
        // Keeps the stride nonzero even when the format has no size at all.
        if (!m_uStride)
            m_uStride = 12;
    }

    // Triangles: whole triangles of the stated count that lie in the data
    // and address existing vertices.
    int64_t triangles = valid && message.numindices() > 0 ? message.numindices() / 3 : 0;
    const std::string& indexBytes = message.indices();
    const size_t entries = indexBytes.size() / 2;
    if (size_t(triangles) * 3 > entries)
    {
        LogPrintf("ERROR: mesh %u of object %s holds %u indices for %i\n", m_uMeshIndex, owner.c_str(),
                  unsigned(entries), int(message.numindices()));
        // Falls back to the whole triangles present: a count of 300 with only 200 entries gives 66
        // triangles.
        triangles = entries / 3;
    }
    std::vector<uint16_t>& indices = *m_pIndices;
    indices.resize(size_t(triangles) * 3);
    if (!indices.empty())
        std::memcpy(indices.data(), indexBytes.data(), indices.size() * 2);
    // Compacts the list in place. kept counts indices and never passes t, so no unread triangle is
    // overwritten; dropped counts triangles. The later steps use these indices to address vertices
    // without further checks.
    size_t kept = 0, dropped = 0;
    for (size_t t = 0; t < indices.size(); t += 3)
    {
        if (indices[t] >= m_uVertexCount || indices[t + 1] >= m_uVertexCount || indices[t + 2] >= m_uVertexCount)
        {
            ++dropped;
            continue;
        }
        for (int c = 0; c < 3; ++c)
            indices[kept + c] = indices[t + c];
        kept += 3;
    }
    if (dropped)
        LogPrintf("ERROR: mesh %u of object %s: %u triangles address vertices beyond %u and are left out\n",
                  m_uMeshIndex, owner.c_str(), unsigned(dropped), m_uVertexCount);
    indices.resize(kept);
    m_uTriangleCount = static_cast<uint32_t>(kept / 3);

    // Skinned meshes are not reordered: m_SkinData runs parallel to the vertices, and
    // CreateBuffers does not move its entries.
    CreateBuffers(m_SkinData.empty() && optimize && g_bOptimizeMeshes);
    // Comes after the buffers, so that the smoothed copy has the final vertex order and a slice to
    // go into.
    SelectVertexSet(m_bSmoothingPattern);
    ChooseMaterial(message.materialname(), scene);

    // Bones mean something only with skin data. The index is kept in one byte.
    if (!m_SkinData.empty())
        for (const ScenePack::Bone& bone : message.bone())
            m_Bones.push_back(Bone{bone.name(), static_cast<uint8_t>(bone.index() & 0xFF)});
}

// Moves the blend bytes of each vertex into m_SkinData and closes the gap. Either early return
// leaves the mesh as it was.
void Mesh::SplitSkinData()
{
    if (!(m_dwVertexFormat & kBlendBits))
        return;
    // For example 0x111C (four betas with packed indices, normal, one texture set) becomes 0x0112,
    // and the stride falls from 48 to 32 bytes.
    const DWORD format = (m_dwVertexFormat & ~kBlendBits) | D3DFVF_XYZ;
    const uint32_t stride = D3DXGetFVFVertexSize(format);
    if (stride + kBlendBytes != m_uStride)
        return;
    std::vector<uint8_t> out(size_t(m_uVertexCount) * stride);
    m_SkinData.resize(m_uVertexCount);
    const std::vector<uint8_t>& in = *m_pVertices;
    for (uint32_t i = 0; i < m_uVertexCount; ++i)
    {
        const uint8_t* src = in.data() + size_t(i) * m_uStride;
        uint8_t* dst = out.data() + size_t(i) * stride;
        // Three spans: the position, the blend block, then the remainder. For a 48-byte source
        // vertex the last copy moves 20 bytes from offset 28 to offset 12.
        std::memcpy(dst, src, 12);
        std::memcpy(&m_SkinData[i], src + 12, kBlendBytes);
        std::memcpy(dst + 12, src + 12 + kBlendBytes, m_uStride - 12 - kBlendBytes);
    }
    // Array, format and stride describe each other and are replaced together, after the loop has
    // finished with the old stride.
    m_pVertices = std::make_shared<std::vector<uint8_t>>(std::move(out));
    m_dwVertexFormat = format;
    m_uStride = stride;
}

// Fills the index slice, then the vertex slice. The optimisation runs in two stages, faces and
// then vertices, and a failed stage falls back to a plain copy.
void Mesh::CreateBuffers(bool optimize)
{
    const std::string name = GetBufferName();
    std::vector<uint16_t>& indices = *m_pIndices;
    m_pIndexBuffer = CIndexBufferManager::Instance()->CreateBuffer(
        UINT(indices.size() * 2), D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name);
    uint16_t* indexSlice = static_cast<uint16_t*>(m_pIndexBuffer->Lock(true));
    // An empty mesh has nothing to reorder, so the D3DX calls are skipped.
    if (m_uTriangleCount == 0 || m_uVertexCount == 0)
        optimize = false;

    if (optimize && indexSlice)
    {
        std::vector<DWORD> faceRemap(m_uTriangleCount);
        HRESULT hr = D3DXOptimizeFaces(indices.data(), m_uTriangleCount, m_uVertexCount, FALSE, faceRemap.data());
        // A remap with an entry out of range would read past the indices, and a repeated one would
        // lose a triangle, so either counts as failure.
        if (SUCCEEDED(hr) && !IsPermutation(faceRemap, m_uTriangleCount))
            hr = E_FAIL;
        if (SUCCEEDED(hr))
        {
            // faceRemap[i] names the old triangle that goes to place i; 6 bytes are its three
            // indices. The slice serves as the target because reordering in place would overwrite
            // triangles still to be read.
            for (uint32_t i = 0; i < m_uTriangleCount; ++i)
                std::memcpy(indexSlice + i * 3, indices.data() + faceRemap[i] * 3, 6);
            std::memcpy(indices.data(), indexSlice, indices.size() * 2);
        }
        else
        {
            LogPrintf("FAILED to optimize mesh (parent object %s) index buffer: %s\n", GetOwnerName().c_str(),
                      DXErrorName(hr));
            // Leads to the plain copy below and also skips the vertex stage.
            optimize = false;
        }
    }
    if (!optimize && indexSlice && !indices.empty())
        std::memcpy(indexSlice, indices.data(), indices.size() * 2);

    m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        m_uStride * m_uVertexCount, m_dwVertexFormat, GetNewBufferUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
        false, name);
    uint8_t* vertexSlice = static_cast<uint8_t*>(m_pVertexBuffer->Lock(true));
    std::vector<uint8_t>& vertices = *m_pVertices;
    if (optimize && vertexSlice && indexSlice)
    {
        std::vector<DWORD> remap(m_uVertexCount);
        // Works on the indices in their new face order, which is why the face stage comes first.
        HRESULT hr = D3DXOptimizeVertices(indices.data(), m_uTriangleCount, m_uVertexCount, FALSE, remap.data());
        if (SUCCEEDED(hr) && !IsPermutation(remap, m_uVertexCount))
            hr = E_FAIL;
        if (SUCCEEDED(hr))
        {
            // remap is used the other way round from faceRemap: remap[i] is the new place of
            // vertex i. With remap {2, 0, 1}, vertex 0 moves to place 2 and each index 0 becomes
            // 2.
            for (uint32_t i = 0; i < m_uVertexCount; ++i)
                std::memcpy(vertexSlice + size_t(remap[i]) * m_uStride, vertices.data() + size_t(i) * m_uStride,
                            m_uStride);
            for (size_t k = 0; k < indices.size(); ++k)
                indexSlice[k] = static_cast<uint16_t>(remap[indices[k]]);
            // The arrays must follow the slices, since smoothing, export and the box read the
            // arrays.
            std::memcpy(vertices.data(), vertexSlice, vertices.size());
            std::memcpy(indices.data(), indexSlice, indices.size() * 2);
        }
        else
        {
            LogPrintf("FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", GetOwnerName().c_str(),
                      DXErrorName(hr));
            // The index slice still uses the old vertex numbers, so the plain vertex copy below
            // matches it.
            optimize = false;
        }
    }
    if (!optimize && vertexSlice && !vertices.empty())
        std::memcpy(vertexSlice, vertices.data(), vertices.size());
}

void Mesh::ChooseMaterial(const std::string& name, Scene* scene)
{
    Material* material = nullptr;
    if (GetSceneLinks()->FindMaterial(scene, name, &material) && material)
    {
        // A mesh with a single texture-coordinate set has no second one for the light map, so the
        // map's index is reset. This changes the material's own map, not a copy for this mesh.
        if (material->IsMapPresent(kMapLight) && DecodeVertexFormat(m_dwVertexFormat).texCoordCount == 1 &&
            material->GetLightMap())
            material->GetLightMap()->ResetTexCoordIndex();
    }
    else
    {
        // Not entered in the scene; copies of the mesh share it.
        material = new Material();
        material->SetName(name);
    }
    m_pMaterial = material;
    // Cached from the material; SetMaterial refreshes it in the same way.
    m_bTransparent = material->HasAlphaMap();
}

// Computes the box in object space. For a mesh without vertices it stays inverted, with the
// minimum above the maximum.
void Mesh::ComputeBox()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    GetCorners(&m_vBoxMin, &m_vBoxMax, identity);
    const D3DXVECTOR3& a = m_vBoxMin;
    const D3DXVECTOR3& b = m_vBoxMax;
    // The first two corners are the minimum and the maximum; the mixed ones follow.
    m_Corners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, a.y, b.z),
                 D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, a.z),
                 D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, b.y, a.z)};
}

// Transforms every vertex and bounds the results, which fits tighter than transforming the stored
// box but costs a pass over all vertices per call. Either output may be null.
void Mesh::GetCorners(D3DXVECTOR3* minCorner, D3DXVECTOR3* maxCorner, const D3DXMATRIX& matrix) const
{
    D3DXVECTOR3 lo(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    D3DXVECTOR3 hi(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
    const std::vector<uint8_t>& v = *m_pVertices;
    for (uint32_t i = 0; i < m_uVertexCount; ++i)
    {
        D3DXVECTOR3 p = ReadPosition(v.data() + size_t(i) * m_uStride), q;
        D3DXVec3TransformCoord(&q, &p, &matrix);
        D3DXVec3Minimize(&lo, &lo, &q);
        D3DXVec3Maximize(&hi, &hi, &q);
    }
    if (minCorner)
        *minCorner = lo;
    if (maxCorner)
        *maxCorner = hi;
}

void Mesh::GetMinCorner(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const
{
    // A full pass for one corner; when both are needed, one GetCorners call does half the work.
    GetCorners(out, nullptr, matrix);
}

void Mesh::GetMaxCorner(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const
{
    GetCorners(nullptr, out, matrix);
}

// Makes a copy of the vertices in which all those at one position share a normal, so that edges
// split by texture coordinates or hard normals shade smoothly. m_pVertices keeps the original
// normals.
void Mesh::BuildSmoothedVertices()
{
    const std::vector<uint8_t>& vertices = *m_pVertices;
    m_SmoothedVertices = vertices;
    // Set before the early return, so a mesh without normals is not tried again on each selection.
    m_bSmoothedBuilt = true;
    if (m_uStride < 24)
        return;  // no normal to weld
    typedef std::tuple<int32_t, int32_t, int32_t> Key;
    auto keyOf = [&](uint32_t i) {
        D3DXVECTOR3 p = ReadPosition(vertices.data() + size_t(i) * m_uStride);
        // Positions are truncated to steps of 1/10000, so 1.23456 and 1.23459 both give 12345 and
        // weld. Two close points on either side of a step stay apart.
        return Key(int32_t(p.x * 10000.0f), int32_t(p.y * 10000.0f), int32_t(p.z * 10000.0f));
    };
    std::map<Key, std::vector<uint32_t>> byPosition;
    for (uint32_t i = 0; i < m_uVertexCount; ++i)
        byPosition[keyOf(i)].push_back(i);
    std::map<Key, D3DXVECTOR3> sums;
    const std::vector<uint16_t>& indices = *m_pIndices;
    for (uint32_t t = 0; t < m_uTriangleCount; ++t)
    {
        uint32_t c[3] = {indices[t * 3], indices[t * 3 + 1], indices[t * 3 + 2]};
        D3DXVECTOR3 p0 = ReadPosition(vertices.data() + size_t(c[0]) * m_uStride);
        D3DXVECTOR3 p1 = ReadPosition(vertices.data() + size_t(c[1]) * m_uStride);
        D3DXVECTOR3 p2 = ReadPosition(vertices.data() + size_t(c[2]) * m_uStride);
        D3DXVECTOR3 e2 = p2 - p0, e1 = p1 - p0, n;
        // Normalised before summing, so each triangle counts the same whatever its area. The
        // operand order sets the direction: (0,0,0), (1,0,0), (0,1,0) gives (0,0,-1). A degenerate
        // triangle yields a zero vector and adds nothing.
        D3DXVec3Cross(&n, &e2, &e1);
        D3DXVec3Normalize(&n, &n);
        for (uint32_t corner : c)
        {
            // emplace leaves an existing sum in place, so the zero vector is used only for the
            // first triangle at a position.
            auto it = sums.emplace(keyOf(corner), D3DXVECTOR3(0, 0, 0)).first;
            it->second += n;
        }
    }
    // Positions that no triangle touches have no sum, and their vertices keep the normal they came
    // with.
    for (auto& [key, sum] : sums)
    {
        D3DXVECTOR3 n;
        D3DXVec3Normalize(&n, &sum);
        for (uint32_t i : byPosition[key])
            std::memcpy(m_SmoothedVertices.data() + size_t(i) * m_uStride + 12, &n, 12);
    }
}

// Switches the vertex slice between original and welded normals. The welded set is built on first
// use and then kept.
void Mesh::SelectVertexSet(bool smoothed)
{
    if (smoothed == m_bSmoothedInBuffer)
        return;
    if (smoothed && !m_bSmoothedBuilt)
        BuildSmoothedVertices();
    if (!m_pVertexBuffer)
        return;
    uint8_t* slice = static_cast<uint8_t*>(m_pVertexBuffer->Lock(true));
    if (!slice)
        return;
    const std::vector<uint8_t>& source = smoothed ? m_SmoothedVertices : *m_pVertices;
    // Limited by the smallest of the three sizes, so neither the source nor the slice is overrun.
    size_t bytes = std::min<size_t>({size_t(m_uStride) * m_uVertexCount, source.size(), m_pVertexBuffer->GetSize()});
    std::memcpy(slice, source.data(), bytes);
    // Changed only after the copy, so a failed lock leaves the flag true to the buffer and a later
    // call tries again.
    m_bSmoothedInBuffer = smoothed;
}

// Returns a new mesh with its own vertex array and vertex slice; indices, material and tangent
// slices stay shared with this one.
Mesh* Mesh::Clone() const
{
    Mesh* clone = new Mesh(*this);
    clone->m_pVertices = std::make_shared<std::vector<uint8_t>>(*m_pVertices);
    clone->m_pVertexBuffer = CVertexBufferManager::Instance()->CreateBuffer(
        m_uStride * m_uVertexCount, m_dwVertexFormat, GetNewBufferUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
        false, FormatString("%s_mesh%02u_clone", GetOwnerName().c_str(), m_uMeshIndex));
    uint8_t* dst = static_cast<uint8_t*>(clone->m_pVertexBuffer->Lock(true));
    if (dst && m_pVertexBuffer)
    {
        // Copies the slice and not the array, because the slice may hold the smoothed set and the
        // clone has inherited the flag that says so.
        const void* src = m_pVertexBuffer->Lock(false);
        if (src)
            std::memcpy(dst, src, std::min(clone->m_pVertexBuffer->GetSize(), m_pVertexBuffer->GetSize()));
    }
    return clone;
}

// Moves the vertex slice, and the tangent slice for the current smoothing choice, to buffers of
// the given usage, and remembers it for later clones. The value is passed on as given, without
// D3DUSAGE_WRITEONLY being added.
void Mesh::SetBufferUsage(DWORD usage)
{
    auto remake = [this, usage](VertexSlice& slice) {
        VertexSlice fresh = CVertexBufferManager::Instance()->CreateBuffer(
            slice->GetSize(), slice->GetFormat(), usage, slice->GetPool(), slice->IsStandalone(), GetBufferName());
        void* dst = fresh->Lock(true);
        const void* src = slice->Lock(false);
        if (dst && src)
            std::memcpy(dst, src, slice->GetSize());
        // Only this mesh changes over; copies that share the old slice keep it.
        slice = fresh;
    };
    if (m_pVertexBuffer && m_pVertexBuffer->GetUsage() != usage)
        remake(m_pVertexBuffer);
    VertexSlice& tangents = m_pTangentBuffers[m_bSmoothingPattern ? 1 : 0];
    if (tangents && tangents->GetUsage() != usage)
        remake(tangents);
    m_bUsageOverridden = true;
    m_dwUsageOverride = usage;
}

// The existing slices keep the name they were made with, and the smoothing pattern is not tested
// again for the new owner.
void Mesh::SetOwner(GeomObject* owner, uint32_t meshIndex)
{
    m_pOwner = owner;
    m_uMeshIndex = meshIndex;
}

// Null is allowed and makes the mesh opaque. The light map's coordinate index is left alone,
// unlike in ChooseMaterial.
void Mesh::SetMaterial(Material* material)
{
    m_pMaterial = material;
    m_bTransparent = material && material->HasAlphaMap();
}

uint16_t Mesh::GetIndex(uint32_t i) const
{
    const std::vector<uint16_t>& indices = *m_pIndices;
    // Zero is also a valid index, so a caller cannot detect an out-of-range request from the
    // result.
    return i < indices.size() ? indices[i] : 0;
}

IDirect3DVertexBuffer9* Mesh::GetVertexBuffer()
{
    if (!m_pVertexBuffer)
        return nullptr;
    m_pVertexBuffer->Update();
    return m_pVertexBuffer->GetBuffer();
}

DWORD Mesh::GetBufferUsage() const { return m_pVertexBuffer ? m_pVertexBuffer->GetUsage() : 0; }

// Writes at most size bytes. Format 0 or the mesh's own format gives a raw copy; any other is
// converted vertex by vertex. The source is the original array, so smoothed normals are not
// exported.
void Mesh::CopyVertices(void* destination, UINT size, DWORD vertexFormat) const
{
    const std::vector<uint8_t>& vertices = *m_pVertices;
    if (vertexFormat == 0 || vertexFormat == m_dwVertexFormat)
    {
        std::memcpy(destination, vertices.data(), std::min<size_t>(size, vertices.size()));
        return;
    }
    // Elements that the mesh lacks, and any space after the last vertex, read as zero.
    std::memset(destination, 0, size);
    const UINT stride = D3DXGetFVFVertexSize(vertexFormat);
    if (stride < 12)
        return;
    const VertexLayout from = DecodeVertexFormat(m_dwVertexFormat);
    const VertexLayout to = DecodeVertexFormat(vertexFormat);
    uint8_t* out = static_cast<uint8_t*>(destination);
    const bool fromDiffuse = (m_dwVertexFormat & D3DFVF_DIFFUSE) != 0;
    const bool toDiffuse = (vertexFormat & D3DFVF_DIFFUSE) != 0;
    // Stops at the last whole vertex that fits: 100 bytes at a stride of 32 take three.
    for (uint32_t i = 0; i < m_uVertexCount && size_t(i + 1) * stride <= size; ++i)
    {
        const uint8_t* src = vertices.data() + size_t(i) * m_uStride;
        uint8_t* dst = out + size_t(i) * stride;
        std::memcpy(dst, src, 12);
        if (from.hasNormal && to.hasNormal)
            std::memcpy(dst + to.normalOffset, src + from.normalOffset, 12);
        if (fromDiffuse && toDiffuse)
            std::memcpy(dst + to.diffuseOffset, src + from.diffuseOffset, 4);
        // Copies the sets that both formats have, up to three, as two floats each.
        for (int set = 0; set < 3 && set < from.texCoordCount && set < to.texCoordCount; ++set)
            std::memcpy(dst + to.texCoordOffset + set * 8, src + from.texCoordOffset + set * 8, 8);
    }
}

HRESULT Mesh::CopyToVertexBuffer(IDirect3DVertexBuffer9* buffer) const
{
    D3DVERTEXBUFFER_DESC desc;
    HRESULT hr = buffer->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    void* data = nullptr;
    hr = buffer->Lock(0, 0, &data, 0);
    if (FAILED(hr))
        return hr;
    // The buffer's own format decides on conversion; one created without an FVF reports 0 and gets
    // the raw layout.
    CopyVertices(data, desc.Size, desc.FVF);
    buffer->Unlock();
    return S_OK;
}

// Writes 16-bit indices and leaves any remaining space untouched, where a converting CopyVertices
// would clear it.
void Mesh::CopyIndices(void* destination, UINT size) const
{
    const std::vector<uint16_t>& indices = *m_pIndices;
    std::memcpy(destination, indices.data(), std::min<size_t>(size, indices.size() * 2));
}

HRESULT Mesh::CopyToIndexBuffer(IDirect3DIndexBuffer9* buffer) const
{
    D3DINDEXBUFFER_DESC desc;
    HRESULT hr = buffer->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    void* data = nullptr;
    hr = buffer->Lock(0, 0, &data, 0);
    if (FAILED(hr))
        return hr;
    CopyIndices(data, desc.Size);
    buffer->Unlock();
    return S_OK;
}

// A strict "less than" for sorting meshes by their place in a buffer. Both need a vertex slice,
// and both are updated before the offsets are read.
bool Mesh::CompareVertexBufferOffsets(Mesh* a, Mesh* b)
{
    a->m_pVertexBuffer->Update();
    b->m_pVertexBuffer->Update();
    return a->m_pVertexBuffer->GetOffset() < b->m_pVertexBuffer->GetOffset();
}

// Drops only this mesh's hold on the slices; the arrays and the tangent slices stay. Afterwards
// GetVertexBuffer returns null and GetBufferUsage 0.
void Mesh::ReleaseBuffers()
{
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
}
