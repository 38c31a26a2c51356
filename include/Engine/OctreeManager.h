#pragma once
// Culling of the scene's static geometry against the camera frustum with a
// spatial tree built once from the objects' world-space boxes. The result is
// each object's culledByOctree flag, which drawing honours for objects that
// allow octree culling. Dynamic objects are never culled by the tree.

#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <vector>

class Scene;
class Object;
class GeomObject;

// A static object with its world-space box, measured when the tree is
// built.
struct StaticObject
{
    GeomObject* object = nullptr;
    D3DXVECTOR3 boxMax{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 boxMin{0.0f, 0.0f, 0.0f};
};

// Tree kinds of Build: 8 children per node, or 4 splitting x and y only.
enum OctreeType : int32_t
{
    OctreeTypeOctree = 1,
    OctreeTypeQuadtree = 2,
};

class OctreeNode
{
public:
    // Told the verdict for every object of a node that is settled whole:
    // culled true (outside the frustum) or false (fully inside).
    typedef void (*CullMarker)(StaticObject* object, bool culled, void* context);

    OctreeNode();
    ~OctreeNode();
    OctreeNode(const OctreeNode&) = delete;
    OctreeNode& operator=(const OctreeNode&) = delete;

    // Builds this node and, while depth > 0, its children. Without a
    // parent, the node lists every object of `objects` and its box is their
    // union; with one, it lists the parent's objects that lie inside its box
    // (bounds included), the box having been set before.
    void Build(const std::vector<StaticObject*>& objects, int32_t type, const OctreeNode* parent,
               int32_t depth);
    // The frustum test of the node and, where it is partly visible, of its
    // children. planes: six planes whose inside is the positive side.
    void Test(const D3DXPLANE* planes, CullMarker marker, void* context);
    // The node's own verdict (visible, fully inside), touching nothing else.
    void TestVisibility(const D3DXPLANE* planes);
    // Takes the record out of this node's list and those of every node
    // below.
    void RemoveObject(const StaticObject* object);

    const D3DXVECTOR3& GetBoxMax() const { return m_vBoxMax; }
    const D3DXVECTOR3& GetBoxMin() const { return m_vBoxMin; }
    void SetBoxMax(const D3DXVECTOR3& v) { m_vBoxMax = v; }
    void SetBoxMin(const D3DXVECTOR3& v) { m_vBoxMin = v; }
    bool IsVisible() const { return m_bVisible; }
    bool IsFullyInside() const { return m_bFullyInside; }
    const std::vector<OctreeNode*>& GetChildren() const { return m_Children; }
    const std::vector<StaticObject*>& GetObjects() const { return m_Objects; }
    const std::vector<D3DXVECTOR3>& GetCorners() const { return m_Corners; }

private:
    void ComputeCorners();
    void ReleaseChildren();

    std::vector<OctreeNode*> m_Children;
    std::vector<StaticObject*> m_Objects;
    std::vector<D3DXVECTOR3> m_Corners;
    D3DXVECTOR3 m_vBoxMax{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_vBoxMin{0.0f, 0.0f, 0.0f};
    bool m_bVisible = true;
    bool m_bFullyInside = false;
};

class COctreeManager
{
public:
    explicit COctreeManager(Scene* scene);
    ~COctreeManager();
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    // Collects the static objects, measures them and builds the tree.
    void Build(int32_t type, int32_t depth);
    // Measures the same objects again and rebuilds the tree.
    void Rebuild(int32_t type, int32_t depth);
    // Forgets every static object (their flags cleared) and the tree.
    void Reset();
    void CollectStaticObjects();
    void UpdateBoundingPoints(StaticObject* object);

    void AddExcludedStaticObject(GeomObject* object);
    void AddExcludedStaticObject(const std::string& name);
    void RemoveStaticObject(GeomObject* object);
    void RemoveStaticObject(Object* object);

    // Once per frame, after the current camera was applied.
    void TestFrustum();
    // As TestFrustum, with the given six inward-facing planes.
    void TestFrustum(const D3DXPLANE* planes);
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_bEnabled; }
    void ClearCulled();
    int GetCulledCount() const;
    void SetMeshFrustumTest(bool enable);
    void DrawDebug();
    void DumpStaticObjects();

    const std::vector<StaticObject*>& GetStaticObjects() const { return m_StaticObjects; }
    const std::vector<GeomObject*>& GetExcludedObjects() const { return m_ExcludedObjects; }
    OctreeNode* GetRoot() const { return m_pRoot; }

private:
    void BuildTree(int32_t type, int32_t depth);

    Scene* m_pScene;
    std::vector<StaticObject*> m_StaticObjects;
    std::vector<GeomObject*> m_ExcludedObjects;
    OctreeNode* m_pRoot;
    bool m_bEnabled = true;
};
