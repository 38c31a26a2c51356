#pragma once
// Hand-made geometry for the geometry-object tests: coloured quads as
// scene-pack meshes and objects, and a clock the test moves by hand.

#include <d3d9.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Timer.h"
#include "Scene.pb.h"

namespace GeomTest
{
class ManualClock : public CTimer
{
public:
    double GetTime() override { return m_dTime; }
    double m_dTime = 0.0;
};

// Position, normal (which vertex animation blends with the position) and
// vertex colour: drawn without lighting, the colour shows.
constexpr uint32_t kColouredFormat = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

// A quad in the plane z = depth, from (x0, y0) to (x1, y1), both triangles
// facing -z (towards a camera looking along +z).
inline void FillQuad(ScenePack::Mesh* mesh, float x0, float y0, float x1, float y1, float depth,
                     uint32_t colour, const std::string& material = "No such material")
{
    struct V
    {
        float x, y, z;
        float nx, ny, nz;
        uint32_t c;
    };
    const V v[4] = {{x0, y0, depth, 0, 0, -1, colour},
                    {x0, y1, depth, 0, 0, -1, colour},
                    {x1, y1, depth, 0, 0, -1, colour},
                    {x1, y0, depth, 0, 0, -1, colour}};
    const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
    mesh->set_materialname(material);
    mesh->set_vertexformat(kColouredFormat);
    mesh->set_numvertices(4);
    mesh->set_vertices(std::string(reinterpret_cast<const char*>(v), sizeof(v)));
    mesh->set_numindices(6);
    mesh->set_indices(std::string(reinterpret_cast<const char*>(idx), sizeof(idx)));
}

// An object with one identity key and one mesh frame holding the quads.
struct Quad
{
    float x0, y0, x1, y1, depth;
    uint32_t colour;
};

inline ScenePack::GeomObject MakeObject(const std::string& name, const std::vector<Quad>& quads,
                                        int frames = 1)
{
    ScenePack::GeomObject message;
    ScenePack::ObjectProperties* props = message.mutable_object();
    props->set_name(name);
    ScenePack::MatrixFrame* key = props->add_matrixframe();
    key->set_time(0);
    ScenePack::Matrix* m = key->mutable_matrix();
    for (int i = 0; i < 16; ++i)
        m->add_values(i % 5 == 0 ? 1.0f : 0.0f);
    for (int f = 0; f < frames; ++f)
    {
        ScenePack::MeshFrame* frame = message.add_meshframe();
        frame->set_time(f * 1000);
        for (const Quad& q : quads)
            FillQuad(frame->add_mesh(), q.x0, q.y0, q.x1, q.y1, q.depth + f, q.colour);
    }
    return message;
}
}  // namespace GeomTest
