/*
 * Builds the input of a mesh test and answers the questions a mesh asks about its scene.
 * MakeMessage packs vertex and index arrays into the message a Mesh is constructed from, with the
 * quad helpers as ready-made input. MeshLinksTest registers its links object with Mesh before each
 * test, and from then on lookups of owners, materials and objects are answered from the containers
 * the test filled. An entry has to be in place before the mesh asks for it; an unknown key gives a
 * neutral answer such as an identity matrix or an empty name.
 */
#pragma once
// Hand-made scene-pack meshes and a scene side for meshes under test: owner
// names, materials, objects and frustum planes the test sets itself.

#include "Engine/BufferManager.h"
#include "Engine/Mesh.h"
#include "Scene.pb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

// XYZ | NORMAL | TEX1, the pack's common layout.
struct PNTVertex
{
    // The order is fixed by the vertex format: position at byte 0, normal at 12, texture
    // coordinates at 24.
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(PNTVertex) == 32, "32-byte vertex");
constexpr DWORD kPNTFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// V must have exactly the layout that format describes; nothing here compares them. A quad gives 4
// * 32 = 128 vertex bytes and 6 * 2 = 12 index bytes.
template <class V>
inline ScenePack::Mesh MakeMessage(const std::vector<V>& vertices, const std::vector<uint16_t>& indices,
                                   DWORD format = kPNTFormat, const std::string& material = "")
{
    ScenePack::Mesh m;
    m.set_materialname(material);
    m.set_vertexformat(int32_t(format));
    m.set_numvertices(int32_t(vertices.size()));
    m.set_vertices(std::string(reinterpret_cast<const char*>(vertices.data()), vertices.size() * sizeof(V)));
    m.set_numindices(int32_t(indices.size()));
    m.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return m;
}

// A unit quad in the z = 0 plane facing +z, u along +x and v along -y
// (texture rows run down the quad), two triangles.
inline std::vector<PNTVertex> QuadVertices(float size = 1.0f, float z = 0.0f)
{
    float h = size / 2;
    return {{-h, h, z, 0, 0, 1, 0, 0}, {h, h, z, 0, 0, 1, 1, 0}, {h, -h, z, 0, 0, 1, 1, 1}, {-h, -h, z, 0, 0, 1, 0, 1}};
}
// The quad is cut along the diagonal from corner 0 to corner 2. The cross product of the edges
// points to -z, against the stored normals.
inline std::vector<uint16_t> QuadIndices() { return {0, 1, 2, 0, 2, 3}; }

// Owners are opaque to the mesh: the links use the pointers as keys only.
inline GeomObject* FakeOwner(int n) { return reinterpret_cast<GeomObject*>(uintptr_t(0x1000 + n * 16)); }
// The address is made up and must not be dereferenced.
inline Object* FakeObject(int n) { return reinterpret_cast<Object*>(uintptr_t(0x8000 + n * 16)); }

class CTestSceneLinks : public CMeshSceneLinks
{
public:
    std::map<const GeomObject*, std::string> ownerNames;
    std::map<const GeomObject*, D3DXMATRIX> ownerWorlds;
    std::map<const GeomObject*, D3DXMATRIX> ownerPoses;
    std::map<std::string, Material*> materials;
    std::map<std::string, Object*> objects;
    std::map<const Object*, D3DXMATRIX> objectWorlds;
    std::map<const Object*, D3DXMATRIX> objectPoses;
    std::vector<std::string> patterns;
    bool haveFrustum = false;
    // Left unset until a test fills all six planes, which it must do before it sets haveFrustum.
    D3DXPLANE frustum[6];
    std::vector<D3DXPLANE> volumes;  // five per volume
    bool occludable = true;

    std::string GetOwnerName(const GeomObject* owner) override
    {
        auto it = ownerNames.find(owner);
        return it == ownerNames.end() ? std::string() : it->second;
    }
    D3DXMATRIX GetOwnerWorldMatrix(const GeomObject* owner) override { return Find(ownerWorlds, owner); }
    D3DXMATRIX GetOwnerBindPose(const GeomObject* owner) override { return Find(ownerPoses, owner); }
    bool IsOwnerOccludable(const GeomObject*) override { return occludable; }
    bool MatchesObjectPattern(Scene*, const std::string& name) override
    {
        // Patterns are compared as whole names, without wildcards.
        for (const std::string& p : patterns)
            if (p == name)
                return true;
        return false;
    }
    bool FindMaterial(Scene*, const std::string& name, Material** material) override
    {
        // The output is written in both cases, null for an unknown name. The return value tells
        // whether the name is registered, even if it was registered with a null pointer.
        auto it = materials.find(name);
        *material = it == materials.end() ? nullptr : it->second;
        return it != materials.end();
    }
    Object* FindObject(Scene*, const std::string& name) override
    {
        auto it = objects.find(name);
        return it == objects.end() ? nullptr : it->second;
    }
    D3DXMATRIX GetObjectWorldMatrix(const Object* o) override { return Find(objectWorlds, o); }
    D3DXMATRIX GetObjectBindPose(const Object* o) override { return Find(objectPoses, o); }
    const D3DXPLANE* GetFrustumPlanes() override { return haveFrustum ? frustum : nullptr; }
    // An incomplete last group is ignored: 12 planes count as 2 volumes. Volume 1 starts at plane
    // 5.
    size_t GetOccluderVolumeCount(const COccluderManager*) override { return volumes.size() / 5; }
    const D3DXPLANE* GetOccluderVolumePlanes(const COccluderManager*, size_t v) override { return &volumes[v * 5]; }

private:
    template <class K>
    static D3DXMATRIX Find(const std::map<K, D3DXMATRIX>& map, K key)
    {
        auto it = map.find(key);
        if (it != map.end())
            return it->second;
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }
};

// Installs a fresh set of links for each test and removes it after.
class MeshLinksTest : public ::testing::Test
{
protected:
    void SetUp() override { Mesh::SetSceneLinks(&links); }
    // The links object dies with the fixture, so Mesh must not keep its address.
    void TearDown() override { Mesh::SetSceneLinks(nullptr); }
    CTestSceneLinks links;
};

// Copies the bytes, so the offset needs no alignment. T must be trivially copyable, and offset +
// sizeof(T) must stay within the vector.
template <class T>
inline T ReadAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

inline D3DXVECTOR3 Vec(const float* f) { return D3DXVECTOR3(f[0], f[1], f[2]); }
