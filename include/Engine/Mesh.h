#pragma once
// The drawable geometry of one part of a geometry object: vertex and index
// data kept in CPU memory and in slices of the shared buffer pools, the
// material it is drawn with, its bounding box, tangent frames built on first
// need, skin data and the CPU-side queries (ray picking, triangle sorting).
//
// A mesh is reference counted (RefCounter) and lives on the main thread.
// What it needs of the scene and of its owning object (names, materials by
// name, object matrices, the applied camera's frustum, occluder volumes)
// reaches it through CMeshSceneLinks, which the scene library installs with
// Mesh::SetSceneLinks; without one a mesh behaves as an ownerless mesh in an
// empty scene.

#include "Engine/BufferManager.h"
#include "Engine/RefCounter.h"
#include "Engine/TangentSmoothing.h"
#include "Engine/VertexFormat.h"

#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ScenePack
{
class Mesh;
}
class Scene;
class GeomObject;
class Object;
class Camera;
class Material;
class Technique;
class EffectVariable;
class COccluderManager;
class SoftwareMesh;

// The scene's side of a mesh. Every operation has a neutral default, so a
// mesh without an owner or a scene (and the tests of the mesh itself) works
// with the base class.
class CMeshSceneLinks
{
public:
    virtual ~CMeshSceneLinks() = default;

    // Name of the owning object ("" without one).
    virtual std::string GetOwnerName(const GeomObject* owner);
    // The owner's world matrix (identity without one).
    virtual D3DXMATRIX GetOwnerWorldMatrix(const GeomObject* owner);
    // Whether the owner may be hidden by occluders (true without one).
    virtual bool IsOwnerOccludable(const GeomObject* owner);
    // The owner's bind pose: its first-key matrix times those of its
    // parents up to the root (identity without one).
    virtual D3DXMATRIX GetOwnerBindPose(const GeomObject* owner);

    // Whether the name matches one of the scene's object patterns.
    virtual bool MatchesObjectPattern(Scene* scene, const std::string& name);
    // The scene's material of that name; false when the scene has no entry.
    virtual bool FindMaterial(Scene* scene, const std::string& name, Material** material);
    // The scene's object of that name, of any type; null when there is none.
    virtual Object* FindObject(Scene* scene, const std::string& name);
    virtual D3DXMATRIX GetObjectWorldMatrix(const Object* object);
    virtual D3DXMATRIX GetObjectBindPose(const Object* object);
    // Local positions of the object's children.
    virtual void GetChildPositions(const Object* object, std::vector<D3DXVECTOR3>& positions);

    // The six inward-facing frustum planes of the camera applied last; null
    // before any camera was applied.
    virtual const D3DXPLANE* GetFrustumPlanes();
    // View and projection matrices of a camera; false without one.
    virtual bool GetCameraMatrices(const Camera* camera, D3DXMATRIX* view, D3DXMATRIX* projection);

    // The occlusion volumes of the manager, five planes each.
    virtual size_t GetOccluderVolumeCount(const COccluderManager* manager);
    virtual const D3DXPLANE* GetOccluderVolumePlanes(const COccluderManager* manager, size_t volume);
};

// One cell of a mesh's triangle octree. Copying a node copies its subtree.
struct TriangleOctreeNode
{
    std::vector<std::array<uint32_t, 3>> m_Triangles;  // leaves only
    std::vector<TriangleOctreeNode> m_Children;       // eight, or none
    D3DXVECTOR3 m_vCentre{0, 0, 0};
    float m_fSize = 0.0f;

    bool IsEmpty() const { return m_Triangles.empty() && m_Children.empty(); }
    // The first hit found walking the cells nearest-centre first.
    bool IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* hit) const;
};

// Moeller-Trumbore ray/triangle test; hits behind the origin count.
bool IntersectRayTriangle(D3DXVECTOR3* hit, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);

// Sorts 16-bit triangles in place by the mean distance of their corners
// (transformed by matrix) to point. Indices at or beyond vertexCount are
// logged and the data is left unsorted.
void SortTrianglesByDistance(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farthestFirst,
                             const void* vertices, uint32_t vertexCount, uint32_t stride, uint16_t* triangles,
                             uint32_t triangleCount);

class Mesh : public RefCounter
{
public:
    struct Bone
    {
        std::string name;
        uint8_t paletteIndex = 0;
    };
    // Blend data of one skinned vertex.
    struct SkinRecord
    {
        float weights[3];
        uint8_t indices[4];
    };
    static_assert(sizeof(SkinRecord) == 16, "skin record is 16 bytes");

    typedef std::shared_ptr<CManagedVertexBuffer> VertexSlice;
    typedef std::shared_ptr<CManagedIndexBuffer> IndexSlice;

    // Builds the mesh from a scene-pack message. optimize: reorder for the
    // vertex cache (objects with one mesh frame). A message that breaks the
    // builders' invariants (short data, indices out of range, no position
    // in its format) is logged and becomes an empty mesh that draws nothing.
    Mesh(const ScenePack::Mesh& message, Scene* scene, GeomObject* owner, uint32_t meshIndex, bool optimize);
    // Plain copy: shares vertex and index data and every slice.
    Mesh(const Mesh& source);
    Mesh& operator=(const Mesh&) = delete;
    ~Mesh() override;

    // A copy with its own vertex data and vertex slice.
    Mesh* Clone() const;

    // --- geometry and buffers
    void GetMinCorner(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const;
    void GetMaxCorner(D3DXVECTOR3* out, const D3DXMATRIX& matrix) const;
    // Both corners in one pass over the vertices; either output may be null.
    void GetCorners(D3DXVECTOR3* minCorner, D3DXVECTOR3* maxCorner, const D3DXMATRIX& matrix) const;
    void SelectVertexSet(bool smoothed);
    void SetBufferUsage(DWORD usage);
    static void SetOptimizeMeshes(bool on);

    void SetOwner(GeomObject* owner, uint32_t meshIndex);
    GeomObject* GetOwner() const { return m_pOwner; }
    uint32_t GetMeshIndex() const { return m_uMeshIndex; }
    Material* GetMaterial() const { return m_pMaterial; }
    void SetMaterial(Material* material);
    void SetTransparent(bool transparent) { m_bTransparent = transparent; }
    bool IsTransparent() const { return m_bTransparent; }
    void SetCullMode(DWORD cullMode) { m_dwCullMode = cullMode; }
    DWORD GetCullMode() const { return m_dwCullMode; }
    void SetCullingEnabled(bool on) { m_bCullingEnabled = on; }
    bool IsCullingEnabled() const { return m_bCullingEnabled; }
    void EnableMaterial(bool on) { m_bMaterialEnabled = on; }
    bool IsMaterialEnabled() const { return m_bMaterialEnabled; }
    void SetUseVertexDeclaration(bool on) { m_bSetVertexFormat = !on; }
    void SetDumpRenderInformation(bool on) { m_bDumpRenderInformation = on; }
    void SetOccluderManager(COccluderManager* manager) { m_pOccluderManager = manager; }
    DWORD GetVertexFormat() const { return m_dwVertexFormat; }
    uint32_t GetStride() const { return m_uStride; }
    uint16_t GetVertexCount() const { return static_cast<uint16_t>(m_uVertexCount); }
    uint32_t GetIndexCount() const { return m_uTriangleCount * 3; }
    uint32_t GetTriangleCount() const { return m_uTriangleCount; }
    uint16_t GetIndex(uint32_t i) const;
    IDirect3DVertexBuffer9* GetVertexBuffer();
    DWORD GetBufferUsage() const;
    const std::vector<D3DXVECTOR3>& GetBoxCorners() const { return m_Corners; }
    const D3DXVECTOR3& GetBoxMin() const { return m_vBoxMin; }
    const D3DXVECTOR3& GetBoxMax() const { return m_vBoxMax; }
    uint32_t GetBoneCount() const { return static_cast<uint32_t>(m_Bones.size()); }
    const std::string& GetBone(uint32_t i) const { return m_Bones[i].name; }
    uint8_t GetBonePaletteIndex(uint32_t i) const { return m_Bones[i].paletteIndex; }

    // The CPU data (tests and tools read them).
    const std::vector<uint8_t>& GetVertices() const { return *m_pVertices; }
    const std::vector<uint16_t>& GetIndices() const { return *m_pIndices; }
    const std::vector<uint8_t>& GetSmoothedVertices() const { return m_SmoothedVertices; }
    const std::vector<SkinRecord>& GetSkinData() const { return m_SkinData; }
    const VertexSlice& GetVertexSlice() const { return m_pVertexBuffer; }
    const IndexSlice& GetIndexSlice() const { return m_pIndexBuffer; }
    const VertexSlice& GetTangentSlice(bool smoothed) const { return m_pTangentBuffers[smoothed ? 1 : 0]; }
    const VertexSlice& GetBoneInfoSlice() const { return m_pBoneInfoBuffer; }
    const std::vector<uint32_t>& GetVertexRemap() const { return m_VertexRemap; }
    bool IsSmoothedInBuffer() const { return m_bSmoothedInBuffer; }
    bool MatchesSmoothingPattern() const { return m_bSmoothingPattern; }
    Scene* GetScene() const { return m_pScene; }

    void CopyVertices(void* destination, UINT size, DWORD vertexFormat) const;
    HRESULT CopyToVertexBuffer(IDirect3DVertexBuffer9* buffer) const;
    void CopyIndices(void* destination, UINT size) const;
    HRESULT CopyToIndexBuffer(IDirect3DIndexBuffer9* buffer) const;
    static bool CompareVertexBufferOffsets(Mesh* a, Mesh* b);
    void ReleaseBuffers();
    void SplitSkinData();

    // --- drawing, visibility, diagnostics
    void Render(IDirect3DDevice9* device);
    bool IsVisible(bool recompute);
    bool IsVisible();
    bool IsInFrustum(const D3DXPLANE* planes) const;
    // The box (its lowest and highest corner) and the matrix that places it
    // in the world; false for a mesh without a box.
    bool GetPlacedBox(D3DXVECTOR3* low, D3DXVECTOR3* high, D3DXMATRIX* world) const;
    void UpdateOcclusion(IDirect3DDevice9* device);
    bool IsOccluded();
    void RenderDebugInfo();
    void DumpMeshInfo(const std::string& directory);
    static void SetDebugVectorLength(float length);
    static float GetDebugVectorLength();
    static int GetTrianglesDrawn();
    static void ResetTrianglesDrawn();
    static void AddTrianglesDrawn(int count);
    static int GetDrawCalls();
    static void ResetDrawCalls();

    // --- tangent frames and the tangent cache
    void EnsureTangentFrames();
    void ComputeTangentFrames(bool smoothed, bool fromCache);
    bool LoadTangents(bool smoothed);
    void SaveTangents(bool smoothed);
    static void DisableTangentCache();
    static void EnableTangentCache();
    static bool IsTangentCacheEnabled();
    void PrepareTangentFrames();
    void SaveRemap(const std::string& path) const;
    bool LoadRemap(const std::string& path);

    // --- skinning and vertex animation
    void SetSkinningEnabled(bool on);
    bool IsSkinningEnabled() const { return m_bSkinningEnabled; }
    void CreateBoneInfoBuffer();
    UINT SetBoneMatrices(IDirect3DDevice9* device, UINT stream);
    void InitBoneMatrices();
    void BlendFrames(const SoftwareMesh* a, const SoftwareMesh* b, float t);
    void AppendBoneNameSuffix(const std::string& suffix);
    void RenameBone(const std::string& oldName, const std::string& newName);
    void DrawBoneBoxes();
    const std::vector<D3DXVECTOR4>& GetPalette() const { return m_Palette; }

    // --- picking, octree, sorting
    void BuildTriangleOctree();
    bool IntersectRay(D3DXVECTOR3* hit, uint32_t* triangle, const D3DXVECTOR3& origin,
                      const D3DXVECTOR3& direction, const D3DXMATRIX& world);
    bool IntersectRay(D3DXVECTOR3* hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const D3DXMATRIX& world);
    const TriangleOctreeNode& GetTriangleOctree() const { return m_OctreeRoot; }
    void SortTriangles(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farthestFirst);
    void DrawTriangleOctree(const D3DXMATRIX& matrix);

    // --- the scene's side
    static void SetSceneLinks(CMeshSceneLinks* links);
    static CMeshSceneLinks* GetSceneLinks();

protected:
    void Create(const ScenePack::Mesh& message, Scene* scene, bool optimize);
    void CreateBuffers(bool optimize);
    void BuildSmoothedVertices();
    void ChooseMaterial(const std::string& name, Scene* scene);
    std::string GetBufferName() const;
    std::string GetOwnerName() const;
    DWORD GetNewBufferUsage() const;
    void ComputeBox();

    void FillSmootherVertices(bool smoothed, std::vector<MendVertex>& records) const;
    void RecreateVertexBuffer(const std::vector<MendVertex>& records, bool smoothed,
                              const std::vector<uint32_t>& remap);
    void RecreateIndexBuffer(const std::vector<uint32_t>& indices32);
    std::vector<uint8_t> RemapVertices(const std::vector<uint8_t>& bytes, const std::vector<uint32_t>& remap) const;
    void CreateTangentBuffer(bool smoothed, const std::vector<MendVertex>& records);
    VertexSlice MakeTangentSlice();

    // Geometry
    std::shared_ptr<std::vector<uint8_t>> m_pVertices;
    std::vector<uint8_t> m_SmoothedVertices;
    bool m_bSmoothedBuilt = false;
    uint32_t m_uVertexCount = 0;
    std::shared_ptr<std::vector<uint16_t>> m_pIndices;
    uint32_t m_uTriangleCount = 0;
    Material* m_pMaterial = nullptr;
    Technique* m_pLastTechnique = nullptr;
    bool m_bOmniTechnique = false;
    DWORD m_dwVertexFormat = 0;
    std::vector<SkinRecord> m_SkinData;
    bool m_bTransparent = false;
    VertexSlice m_pVertexBuffer;
    uint32_t m_uStride = 0;
    IndexSlice m_pIndexBuffer;
    DWORD m_dwCullMode = 0;
    D3DXVECTOR3 m_vBoxMin{0, 0, 0};
    D3DXVECTOR3 m_vBoxMax{0, 0, 0};
    std::vector<D3DXVECTOR3> m_Corners;
    // Visibility cache: planes and world matrix of the last frustum test.
    D3DXPLANE m_CachedPlanes[6] = {};
    D3DXMATRIX m_CachedWorld{};
    bool m_bVisible = true;
    bool m_bCullingEnabled = true;
    bool m_bSetVertexFormat = true;
    bool m_bMaterialEnabled = true;
    std::vector<Bone> m_Bones;
    bool m_bDumpRenderInformation = false;
    GeomObject* m_pOwner = nullptr;
    uint32_t m_uMeshIndex = 0;
    VertexSlice m_pTangentBuffers[2];
    bool m_bSmoothedInBuffer = false;
    COccluderManager* m_pOccluderManager = nullptr;
    bool m_bOccluded = false;
    std::vector<uint32_t> m_VertexRemap;
    std::vector<uint32_t> m_Indices32;
    bool m_bUsageOverridden = false;
    DWORD m_dwUsageOverride = 0;
    std::vector<D3DXVECTOR3> m_OctreePositions;
    TriangleOctreeNode m_OctreeRoot;
    Scene* m_pScene = nullptr;
    // Skinning state
    VertexSlice m_pBoneInfoBuffer;
    std::vector<D3DXMATRIX> m_BoneOffsets;
    std::vector<Object*> m_BoneObjects;
    std::vector<D3DXVECTOR4> m_Palette;
    bool m_bSkinningEnabled = false;
    Material* m_pPaletteMaterial = nullptr;
    std::weak_ptr<EffectVariable> m_pPaletteVariable;
    bool m_bBoneDataResolved = false;
    bool m_bSmoothingPattern = false;
    // Tangent generation would outgrow 16-bit indices: not tried again.
    bool m_bTangentsFailed = false;
};
