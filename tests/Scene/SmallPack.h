/*
 * Builds tiny scene packs in memory and writes them to disk. Each Add function appends a record to
 * the caller's Scene and returns a pointer into it; the Scene keeps ownership, so a test can
 * change further fields before WritePack serializes the whole. Parents and materials are linked by
 * name only, so records can be added in any order. Geometry and lights get their name, parent and
 * single frame at time 0 from SetObject, while AddCamera fills its own frame with a turned matrix.
 */
#pragma once
// Small scene packs made in the test, written with the generated classes.

#include "Scene.pb.h"

#include <d3dx9math.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace SceneTest
{
inline void SetColor(ScenePack::Color* c, float r, float g, float b, float a = 1.0f)
{
    c->set_r(r);
    c->set_g(g);
    c->set_b(b);
    c->set_a(a);
}

inline void SetMatrix(ScenePack::Matrix* m, const D3DXMATRIX& value)
{
    // Goes through the matrix in memory order, row by row. The values are appended, so the target
    // must be empty: a second call would leave 32 of them.
    for (int i = 0; i < 16; ++i)
        m->add_values(static_cast<const float*>(value)[i]);
}

inline void SetObject(ScenePack::ObjectProperties* object, const std::string& name, const std::string& parent,
                      const D3DXVECTOR3& position = D3DXVECTOR3(0, 0, 0))
{
    object->set_name(name);
    // An empty parent leaves the field unset instead of storing an empty string.
    if (!parent.empty())
        object->set_parentname(parent);
    D3DXMATRIX m;
    // The translation lands in the last row: position (5, 0, 0) puts 5 into value 12.
    D3DXMatrixTranslation(&m, position.x, position.y, position.z);
    ScenePack::MatrixFrame* frame = object->add_matrixframe();
    frame->set_time(0);
    SetMatrix(frame->mutable_matrix(), m);
}

inline ScenePack::Material* AddMaterial(ScenePack::Scene* pack, const std::string& name)
{
    ScenePack::Material* m = pack->add_material();
    m->set_name(name);
    SetColor(m->mutable_diffuse(), 0.8f, 0.6f, 0.4f);
    SetColor(m->mutable_ambient(), 0.2f, 0.2f, 0.2f);
    SetColor(m->mutable_specular(), 0, 0, 0);
    SetColor(m->mutable_emissive(), 0, 0, 0);
    m->set_power(10);
    m->set_twosided(true);
    return m;
}

// A size x size quad in the object's x-y plane, centred on its origin.
inline ScenePack::GeomObject* AddQuad(ScenePack::Scene* pack, const std::string& name, const std::string& parent,
                                      const std::string& material, float size,
                                      const D3DXVECTOR3& position = D3DXVECTOR3(0, 0, 0))
{
    ScenePack::GeomObject* g = pack->add_geomobject();
    SetObject(g->mutable_object(), name, parent, position);
    ScenePack::MeshFrame* frame = g->add_meshframe();
    frame->set_time(0);
    ScenePack::Mesh* mesh = frame->add_mesh();
    mesh->set_materialname(material);
    mesh->set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    mesh->set_numvertices(4);
    // A size of 10 gives h = 5 and corners at -5 and 5. Each row is position, normal along +z,
    // then u and v, in the order the vertex format demands; v is 0 at the top edge.
    float h = size * 0.5f;
    const float v[4][8] = {{-h, -h, 0, 0, 0, 1, 0, 1}, {-h, h, 0, 0, 0, 1, 0, 0},
                           {h, h, 0, 0, 0, 1, 1, 0},   {h, -h, 0, 0, 0, 1, 1, 1}};
    mesh->set_vertices(std::string(reinterpret_cast<const char*>(v), sizeof(v)));
    // Both triangles share the diagonal 0-2 and run clockwise seen from +z, the side the normals
    // point to.
    const uint16_t i[6] = {0, 1, 2, 0, 2, 3};
    mesh->set_numindices(6);
    mesh->set_indices(std::string(reinterpret_cast<const char*>(i), sizeof(i)));
    return g;
}

inline ScenePack::GeomObject* AddNode(ScenePack::Scene* pack, const std::string& name, const std::string& parent)
{
    ScenePack::GeomObject* g = pack->add_geomobject();
    SetObject(g->mutable_object(), name, parent);
    return g;
}

inline ScenePack::Light* AddLight(ScenePack::Scene* pack, const std::string& name)
{
    ScenePack::Light* l = pack->add_light();
    SetObject(l->mutable_object(), name, "");
    l->set_type(ScenePack::Light::DIRECTIONAL);
    SetColor(l->mutable_diffuse(), 1, 1, 1);
    SetColor(l->mutable_specular(), 1, 1, 1);
    SetColor(l->mutable_ambient(), 0, 0, 0);
    return l;
}

// Looking from eye toward the origin, 4:3, near 1, far 1000. Authored
// cameras look down their local -Z.
inline ScenePack::Camera* AddCamera(ScenePack::Scene* pack, const std::string& name, const std::string& parent,
                                    const D3DXVECTOR3& eye = D3DXVECTOR3(0, 0, 100))
{
    ScenePack::Camera* c = pack->add_camera();
    c->mutable_object()->set_name(name);
    if (!parent.empty())
        c->mutable_object()->set_parentname(parent);
    D3DXMATRIX view, world;
    D3DXVECTOR3 at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // The inverse of the view is the camera's world matrix, whose third row points at the target.
    // Negating that row makes local -Z look there: for eye (0, 0, 100) it turns from (0, 0, -1) to
    // (0, 0, 1). The eye must not lie on the y axis, where the up vector gives no sideways
    // direction.
    D3DXMatrixInverse(&world, nullptr, &view);
    world._31 = -world._31;
    world._32 = -world._32;
    world._33 = -world._33;
    ScenePack::MatrixFrame* frame = c->mutable_object()->add_matrixframe();
    frame->set_time(0);
    SetMatrix(frame->mutable_matrix(), world);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 4, 4.0f / 3.0f, 1.0f, 1000.0f);
    SetMatrix(c->mutable_projectionmatrix(), projection);
    return c;
}

inline bool WritePack(const ScenePack::Scene& pack, const std::string& path)
{
    std::string bytes;
    // Partial serialization does not insist on required fields, so an incomplete pack can be
    // written too.
    if (!pack.SerializePartialToString(&bytes))
        return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A path that cannot be opened leaves the stream failed, and that comes back as false here.
    return static_cast<bool>(out);
}
}  // namespace SceneTest
