/*
 * Looks up objects in a parsed scene pack and turns their vertex bytes into world positions.
 * PackIndex maps names to object properties; its World climbs the parent names and multiplies the
 * frames into one matrix, which FramePositions applies to every vertex through TransformPoint.
 * Matrices are 16 floats in row order for row vectors, with the translation in elements 12 to 14.
 * The index holds pointers into the Scene, which must outlive it and stay unchanged.
 */
#pragma once
// Small readers over a parsed scene pack for the tests: lookups by name,
// world matrices through the parent chain, vertex access.

#include "ScenePackReader.h"

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace PackTest
{
using Matrix = std::array<float, 16>;

// Missing values stay zero, not identity, and values past the sixteenth are ignored.
inline Matrix ToMatrix(const ScenePack::Matrix& m)
{
    Matrix out{};
    for (int i = 0; i < 16 && i < m.values_size(); ++i)
        out[i] = m.values(i);
    return out;
}

// With row vectors a acts first and b second, so a child's matrix goes on the left and its
// parent's on the right.
inline Matrix Multiply(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    return r;
}

struct Vec3
{
    float x, y, z;
};

// The point counts as having w = 1 and there is no division afterwards, so m must be affine, not a
// projection.
inline Vec3 TransformPoint(const Vec3& p, const Matrix& m)
{
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// Every object of a pack (geometry objects, lights, cameras) by name.
class PackIndex
{
public:
    // The numbers 0, 1 and 2 are the kinds Find filters by. Geometry goes in first, so it keeps a
    // name that a light or camera also uses.
    explicit PackIndex(const ScenePack::Scene& scene) : m_Scene(scene)
    {
        for (const auto& g : scene.geomobject())
            Add(g.object(), 0);
        for (const auto& l : scene.light())
            Add(l.object(), 1);
        for (const auto& c : scene.camera())
            Add(c.object(), 2);
    }

    // Type 3 accepts any kind. A name that exists under another kind gives null, just like an
    // unknown one.
    const ScenePack::ObjectProperties* Find(const std::string& name, int type = 3) const
    {
        auto it = m_Objects.find(name);
        if (it == m_Objects.end() || (type != 3 && it->second.second != type))
            return nullptr;
        return it->second.first;
    }

    // Returns the first match in pack order, the same one Add keeps in the map.
    const ScenePack::GeomObject* FindGeom(const std::string& name) const
    {
        for (const auto& g : m_Scene.geomobject())
            if (g.object().name() == name)
                return &g;
        return nullptr;
    }

    const ScenePack::Camera* FindCamera(const std::string& name) const
    {
        for (const auto& c : m_Scene.camera())
            if (c.object().name() == name)
                return &c;
        return nullptr;
    }

    const ScenePack::Material* FindMaterial(const std::string& name) const
    {
        for (const auto& m : m_Scene.material())
            if (m.name() == name)
                return &m;
        return nullptr;
    }

    const ScenePack::TextureImage* FindImage(const std::string& name) const
    {
        const ScenePack::TextureImage* found = nullptr;
        for (const auto& t : m_Scene.textureimage())
            if (t.name() == name)
                found = &t;  // the later one wins
        return found;
    }

    // The object must exist and have at least one matrix frame; neither is checked here.
    Matrix Local(const std::string& name) const
    {
        return ToMatrix(Find(name)->matrixframe(0).matrix());
    }

    Matrix World(const std::string& name) const
    {
        Matrix m = Local(name);
        const ScenePack::ObjectProperties* o = Find(name);
        // Stops a cycle of parents, such as A under B under A, after 100 steps.
        int guard = 0;
        while (o && !o->parentname().empty() && guard++ < 100)
        {
            const ScenePack::ObjectProperties* p = Find(o->parentname());
            // A parent that cannot be found ends the climb, and the last object reached counts as
            // the root.
            if (!p)
                break;
            m = Multiply(m, ToMatrix(p->matrixframe(0).matrix()));
            o = p;
        }
        return m;
    }

    size_t Count() const { return m_Objects.size(); }
    const std::map<std::string, std::pair<const ScenePack::ObjectProperties*, int>>& All() const { return m_Objects; }
    int Duplicates() const { return m_iDuplicates; }

private:
    void Add(const ScenePack::ObjectProperties& o, int type)
    {
        // emplace never overwrites, so the first object of a name stays and later ones are only
        // counted.
        if (!m_Objects.emplace(o.name(), std::make_pair(&o, type)).second)
            ++m_iDuplicates;
    }

    const ScenePack::Scene& m_Scene;
    std::map<std::string, std::pair<const ScenePack::ObjectProperties*, int>> m_Objects;
    int m_iDuplicates = 0;
};

// Reads float i of vertex v of a mesh.
inline float VertexFloat(const ScenePack::Mesh& mesh, uint32_t stride, int v, int i)
{
    float f;
    // Copied because the string's bytes need not be aligned for a float. With stride 32, float 1
    // of vertex 2 lies at byte 2 * 32 + 4 = 68. The caller keeps v and i in range.
    std::memcpy(&f, mesh.vertices().data() + static_cast<size_t>(v) * stride + i * 4, 4);
    return f;
}

// The positions of every vertex of an object's first mesh frame, carried
// through a matrix (its world matrix, for world positions).
inline std::vector<Vec3> FramePositions(const ScenePack::GeomObject& object, const Matrix& m)
{
    std::vector<Vec3> out;
    // An object without mesh frames, such as a plain node, yields an empty list.
    if (object.meshframe_size() == 0)
        return out;
    for (const auto& mesh : object.meshframe(0).mesh())
    {
        uint32_t stride = ScenePackVertexStride(static_cast<uint32_t>(mesh.vertexformat()));
        for (int v = 0; v < mesh.numvertices(); ++v)
            out.push_back(TransformPoint(
                {VertexFloat(mesh, stride, v, 0), VertexFloat(mesh, stride, v, 1), VertexFloat(mesh, stride, v, 2)}, m));
    }
    return out;
}

inline int MeshIndex(const ScenePack::Mesh& mesh, int i)
{
    const std::string& s = mesh.indices();
    // The low byte comes first. The casts keep bytes of 0x80 and above from turning negative:
    // 0x90, 0x01 gives 144 + 256 = 400.
    return static_cast<uint8_t>(s[2 * i]) | (static_cast<uint8_t>(s[2 * i + 1]) << 8);
}
}
