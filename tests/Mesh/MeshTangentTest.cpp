// Tangent frames of meshes: the tangent stream, rebuilt slices in the
// smoother's order, skinned meshes, the bump map's texture set and the
// tangent cache files.

#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/Storage.h"
#include "MeshTestSupport.h"
#include "TestFiles.h"

#include <cmath>

namespace
{
// The member pointer is formed through the derived class but belongs to the base, so it applies to
// a plain Map pointer. No MapChannel object is created or cast to.
struct MapChannel : Map
{
    static void Set(Map* map, uint16_t channel) { map->*(&MapChannel::m_uTexCoordChannel) = channel; }
};

// Mirrors one vertex of the tangent stream: tangent at byte 0, one at 12, binormal at 16, w at 28.
// Raw slice bytes are copied into it, so field order and size must not change.
struct TangentRecord
{
    float t[3];
    float one;
    float b[3];
    float w;
};
static_assert(sizeof(TangentRecord) == 32, "tangent record");

// Copies the slice into records, one per 32 bytes, so callers keep no pointer into the locked
// buffer. A mesh without the requested slice gives an empty vector.
std::vector<TangentRecord> Tangents(const Mesh& mesh, bool smoothed = false)
{
    const auto& slice = mesh.GetTangentSlice(smoothed);
    if (!slice)
        return {};
    std::vector<TangentRecord> out(slice->GetSize() / 32);
    std::memcpy(out.data(), slice->Lock(false), out.size() * 32);
    return out;
}

// A cylinder around z with its seam at u = 0/1: the seam vertices are
// shared, so the mapping wraps and the smoother must split them.
void Cylinder(int segments, std::vector<PNTVertex>& v, std::vector<uint16_t>& idx)
{
    // Segment s owns vertices 2s at z = 0 and 2s + 1 at z = 1, so 16 segments make 32 vertices. No
    // vertex carries u = 1.
    for (int s = 0; s < segments; ++s)
    {
        float a = 2 * 3.14159265f * s / segments;
        float u = float(s) / segments;
        v.push_back({std::cos(a), std::sin(a), 0, std::cos(a), std::sin(a), 0, u, 1});
        v.push_back({std::cos(a), std::sin(a), 1, std::cos(a), std::sin(a), 0, u, 0});
    }
    for (int s = 0; s < segments; ++s)
    {
        // The modulo closes the ring: with 16 segments the last one has a = 30 and b = 0, so its u
        // runs from 0.9375 back to 0 and its two triangles are mapped mirrored to their
        // neighbours. The winding makes the cross product of the edges point outwards.
        uint16_t a = uint16_t(2 * s), b = uint16_t(2 * ((s + 1) % segments));
        idx.insert(idx.end(), {a, b, uint16_t(b + 1), a, uint16_t(b + 1), uint16_t(a + 1)});
    }
}

class MeshTangentTest : public MeshLinksTest
{
protected:
    void TearDown() override
    {
        // The cache switch is static, so a test that turned it on would leave it on for those
        // after it.
        Mesh::DisableTangentCache();
        MeshLinksTest::TearDown();
    }
};
}

TEST_F(MeshTangentTest, AQuadGetsItsTextureDirectionsAsFrames)
{
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(QuadVertices(), QuadIndices()), nullptr, nullptr, 0, false));
    EXPECT_FALSE(mesh->GetTangentSlice(false));
    mesh->EnsureTangentFrames();
    auto records = Tangents(*mesh);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(mesh->GetTangentSlice(false)->GetFormat(), DWORD(0xA0200));
    EXPECT_EQ(mesh->GetTangentSlice(false)->GetStride(), 32u);
    for (const TangentRecord& r : records)
    {
        // From corner 0 to corner 1 the position moves by (1, 0, 0) while u goes from 0 to 1, so
        // the tangent is +x.
        EXPECT_NEAR(r.t[0], 1, 1e-6);
        EXPECT_NEAR(r.b[1], -1, 1e-6);  // v runs down the quad
        EXPECT_EQ(r.one, 1.0f);
        EXPECT_EQ(r.w, 1.0f);
    }
    EXPECT_EQ(mesh->GetVertexCount(), 4);
    // A remap entry names the source vertex, so the identity means that nothing was split or
    // reordered.
    EXPECT_EQ(mesh->GetVertexRemap(), (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST_F(MeshTangentTest, AWrappedCylinderSplitsItsSeamAndKeepsOrthonormalFrames)
{
    std::vector<PNTVertex> v;
    std::vector<uint16_t> idx;
    Cylinder(16, v, idx);
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(v, idx), nullptr, nullptr, 0, false));
    mesh->EnsureTangentFrames();
    EXPECT_GT(mesh->GetVertexCount(), 32);  // seam vertices split
    EXPECT_EQ(mesh->GetTriangleCount(), 32u);
    auto records = Tangents(*mesh);
    ASSERT_EQ(records.size(), mesh->GetVertexCount());
    const auto& bytes = mesh->GetVertices();
    const auto& remap = mesh->GetVertexRemap();
    ASSERT_EQ(remap.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i)
    {
        // Each vertex is the one it was made from; its frame is orthonormal.
        EXPECT_EQ(0, std::memcmp(bytes.data() + i * 32, &v[remap[i]], 32));
        D3DXVECTOR3 n = ReadAt<D3DXVECTOR3>(bytes, i * 32 + 12), t = Vec(records[i].t), b = Vec(records[i].b);
        EXPECT_NEAR(D3DXVec3Length(&t), 1, 1e-4);
        EXPECT_NEAR(D3DXVec3Length(&b), 1, 1e-4);
        EXPECT_NEAR(D3DXVec3Dot(&t, &n), 0, 1e-4);
        EXPECT_NEAR(D3DXVec3Dot(&b, &n), 0, 1e-4);
        EXPECT_NEAR(D3DXVec3Dot(&t, &b), 0, 1e-3);
    }
    // Every corner's frame follows its triangle's texture directions
    // (dP/du, dP/dv) with the same handedness, across the seam too.
    const auto& indices = mesh->GetIndices();
    for (size_t k = 0; k < indices.size(); k += 3)
    {
        const PNTVertex* p[3];
        for (int c = 0; c < 3; ++c)
            p[c] = reinterpret_cast<const PNTVertex*>(bytes.data() + size_t(indices[k + c]) * 32);
        D3DXVECTOR3 e1(p[1]->x - p[0]->x, p[1]->y - p[0]->y, p[1]->z - p[0]->z);
        D3DXVECTOR3 e2(p[2]->x - p[0]->x, p[2]->y - p[0]->y, p[2]->z - p[0]->z);
        float du1 = p[1]->u - p[0]->u, du2 = p[2]->u - p[0]->u, dv1 = p[1]->v - p[0]->v, dv2 = p[2]->v - p[0]->v;
        // In the first triangle of an ordinary segment du1 and du2 are 1/16, dv1 is 0 and dv2 is
        // -1, so r is -16 and ft is 16 * e1, along the turn. On the seam du1 and du2 are -15/16, r
        // is 16/15 and ft points against e1. One shared vertex could not satisfy both, hence the
        // split.
        float r = 1.0f / (du1 * dv2 - du2 * dv1);
        D3DXVECTOR3 ft = (e1 * dv2 - e2 * dv1) * r, fb = (e2 * du1 - e1 * du2) * r, fn, ftb, tb;
        D3DXVec3Normalize(&ft, &ft);
        D3DXVec3Normalize(&fb, &fb);
        D3DXVec3Cross(&fn, &e1, &e2);
        D3DXVec3Cross(&ftb, &ft, &fb);
        for (int c = 0; c < 3; ++c)
        {
            const TangentRecord& rec = records[indices[k + c]];
            D3DXVECTOR3 t = Vec(rec.t), b = Vec(rec.b);
            // A segment spans 22.5 degrees, so an edge and the tangent at its end differ by about
            // 11.25 degrees, cosine 0.98. The limit of 0.9 allows for that but not for a reversed
            // tangent.
            EXPECT_GT(D3DXVec3Dot(&t, &ft), 0.9f) << "triangle " << k / 3;
            EXPECT_GT(D3DXVec3Dot(&b, &fb), 0.9f) << "triangle " << k / 3;
            D3DXVec3Cross(&tb, &t, &b);
            // Each dot product tells on which side of the face that frame's cross product lies;
            // their product is positive exactly when the sides agree.
            EXPECT_GT(D3DXVec3Dot(&tb, &fn) * D3DXVec3Dot(&ftb, &fn), 0) << "handedness, triangle " << k / 3;
        }
    }
    // The slices are the new ones, in the new order.
    EXPECT_EQ(mesh->GetVertexSlice()->GetSize(), records.size() * 32);
    EXPECT_EQ(mesh->GetIndexSlice()->GetSize(), 32u * 6);
    EXPECT_EQ(0, std::memcmp(mesh->GetIndexSlice()->Lock(false), mesh->GetIndices().data(), 32 * 6));
}

TEST_F(MeshTangentTest, AZeroNormalEntersTheSmootherAsUp)
{
    auto v = QuadVertices();
    for (PNTVertex& p : v)
        p.nx = p.ny = p.nz = 0;
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(v, QuadIndices()), nullptr, nullptr, 0, false));
    // A zero normal gives no plane to project the frame into. The expected result is that of the
    // plain quad with its normal (0, 0, 1).
    mesh->ComputeTangentFrames(false, false);
    for (const TangentRecord& r : Tangents(*mesh))
    {
        EXPECT_NEAR(r.t[2], 0, 1e-6);
        EXPECT_NEAR(r.b[2], 0, 1e-6);
        EXPECT_NEAR(r.t[0], 1, 1e-6);
    }
}

TEST_F(MeshTangentTest, ABumpMapOnTheSecondSetUsesTheSecondCoordinates)
{
    struct V2
    {
        PNTVertex v;
        float u2, v2;
    };
    // The second set has u2 = y + 0.5 and v2 = x + 0.5, so corner (-0.5, 0.5) gets (1, 0). That
    // makes the tangent +y and the binormal +x, where the first set would give +x and -y.
    std::vector<V2> v;
    for (const PNTVertex& p : QuadVertices())
        v.push_back({p, p.y + 0.5f, p.x + 0.5f});  // second set: u along +y
    Material material;
    material.SetMapPresent(3, true);
    ASSERT_NE(material.GetBumpMap(), nullptr);
    MapChannel::Set(material.GetBumpMap(), 1);
    // The message carries the same name, and the links resolve it to this material. The map holds
    // a bare pointer, so the material is declared before the mesh and outlives it.
    links.materials["Bumpy"] = &material;
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(v, QuadIndices(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, "Bumpy"),
                               nullptr, nullptr, 0, false));
    mesh->ComputeTangentFrames(false, false);
    for (const TangentRecord& r : Tangents(*mesh))
    {
        EXPECT_NEAR(r.t[1], 1, 1e-5);
        EXPECT_NEAR(r.b[0], 1, 1e-5);
    }
}

TEST_F(MeshTangentTest, SkinRecordsFollowTheSplitVertices)
{
    // Follows the vertex format passed below: the last of the four blend values is packed as
    // bytes, which leaves three float weights and four byte indices between position and normal,
    // 48 bytes in all.
    struct SkinVertex
    {
        float x, y, z;
        float w[3];
        uint8_t idx[4];
        float nx, ny, nz;
        float u, v;
    };
    std::vector<PNTVertex> plain;
    std::vector<uint16_t> idx;
    Cylinder(6, plain, idx);
    std::vector<SkinVertex> v;
    for (size_t i = 0; i < plain.size(); ++i)
    {
        const PNTVertex& p = plain[i];
        // Weight and index both carry the vertex's own number as a label to trace after the split;
        // they are not normalised blend weights. Twelve vertices keep the labels clear of 255,
        // which stands for an empty influence.
        v.push_back({p.x, p.y, p.z, {float(i), 0, 0}, {uint8_t(i), 255, 255, 255}, p.nx, p.ny, p.nz, p.u, p.v});
    }
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(v, idx, D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1),
                               nullptr, nullptr, 0, true));
    mesh->EnsureTangentFrames();
    ASSERT_GT(mesh->GetVertexCount(), plain.size());
    const auto& skin = mesh->GetSkinData();
    ASSERT_EQ(skin.size(), mesh->GetVertexCount());
    const auto& remap = mesh->GetVertexRemap();
    ASSERT_TRUE(mesh->GetBoneInfoSlice());
    const uint8_t* info = static_cast<const uint8_t*>(mesh->GetBoneInfoSlice()->Lock(false));
    for (size_t i = 0; i < skin.size(); ++i)
    {
        // remap[i] is the source vertex, so a skin record that did not move along with its vertex
        // would show a different label. In the 16-byte bone records the index bytes start at
        // offset 12.
        EXPECT_EQ(skin[i].weights[0], float(remap[i]));
        EXPECT_EQ(skin[i].indices[0], remap[i]);
        EXPECT_EQ(info[i * 16 + 12], remap[i]);
        EXPECT_EQ(info[i * 16 + 13], 0);  // empty influence: index 0
    }
    EXPECT_TRUE(mesh->GetTangentSlice(false)->GetUsage() & D3DUSAGE_DYNAMIC);
}

TEST_F(MeshTangentTest, CacheFilesRoundTripAndAPartialCacheIsIgnored)
{
    MakeEmptyTestFolder("Tangents");
    links.ownerNames[FakeOwner(1)] = "Gear";
    std::vector<PNTVertex> v;
    std::vector<uint16_t> idx;
    Cylinder(8, v, idx);
    ScenePack::Mesh message = MakeMessage(v, idx);

    RefPtr<Mesh> first(new Mesh(message, nullptr, FakeOwner(1), 3, false));
    first->EnsureTangentFrames();
    // The owner name "Gear" and the mesh index 3 make up the file name. One file holds the remap,
    // the other 32 bytes for each vertex after the split.
    first->SaveTangents(false);
    EXPECT_FALSE(ReadTestFile("Tangents\\Gear3.mend").empty());
    EXPECT_EQ(ReadTestFile("Tangents\\Gear3.tbn").size(), size_t(first->GetVertexCount()) * 32);

    // Both files: the frames come from the cache, the smoother does not run.
    Mesh::EnableTangentCache();
    RefPtr<Mesh> cached(new Mesh(message, nullptr, FakeOwner(1), 3, false));
    // Loading has to come before ComputeTangentFrames, whose second argument is true here and
    // false in the tests that load nothing.
    ASSERT_TRUE(cached->LoadTangents(false));
    cached->ComputeTangentFrames(false, true);
    EXPECT_EQ(cached->GetVertexCount(), first->GetVertexCount());
    EXPECT_EQ(cached->GetVertices(), first->GetVertices());
    EXPECT_EQ(cached->GetIndices(), first->GetIndices());
    auto a = Tangents(*first), b = Tangents(*cached);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * 32));

    // Only the remap file: refused, the mesh keeps what it had.
    ASSERT_TRUE(WriteTestFile("Tangents\\Gear5.mend", ReadTestFile("Tangents\\Gear3.mend")));
    RefPtr<Mesh> partial(new Mesh(message, nullptr, FakeOwner(1), 5, false));
    EXPECT_FALSE(partial->LoadTangents(false));
    // Eight segments give 16 source vertices, so this count shows that the remap was not applied
    // halfway.
    EXPECT_EQ(partial->GetVertexCount(), 16);
    EXPECT_TRUE(partial->GetVertexRemap().empty());
    partial->EnsureTangentFrames();  // computed instead
    EXPECT_EQ(partial->GetVertexCount(), first->GetVertexCount());

    // A remap file that does not fit the mesh is refused with a log line.
    ASSERT_TRUE(WriteTestFile("Tangents\\Gear6.mend", std::string("\x05\0\0\0\x63\0\0\0", 8)));
    // Both files exist this time, so the refusal comes from their contents. 160 bytes are 5
    // records of 32, against the mesh's 16 vertices.
    ASSERT_TRUE(WriteTestFile("Tangents\\Gear6.tbn", std::string(160, '\0')));
    RefPtr<Mesh> broken(new Mesh(message, nullptr, FakeOwner(1), 6, false));
    LogWatch log;
    EXPECT_FALSE(broken->LoadTangents(false));
    EXPECT_EQ(log.Count("does not fit"), 1) << log.Text();
}

TEST_F(MeshTangentTest, CacheFileNamesFollowOwnerAndIndexAndTheSmoothedSet)
{
    MakeEmptyTestFolder("Tangents");
    links.ownerNames[FakeOwner(1)] = "Gear";
    links.ownerNames[FakeOwner(2)] = "Wheel";
    // The test links compare whole names, so "Wheel" matches and "Gear" does not. A matching owner
    // gets its frames in the smoothed slice, and the other slice stays empty.
    links.patterns = {"Wheel"};
    ScenePack::Mesh message = MakeMessage(QuadVertices(), QuadIndices());
    RefPtr<Mesh> twelve(new Mesh(message, nullptr, FakeOwner(1), 12, false));
    twelve->EnsureTangentFrames();
    twelve->SaveTangents(false);
    RefPtr<Mesh> smooth(new Mesh(message, nullptr, FakeOwner(2), 0, false));
    smooth->EnsureTangentFrames();
    EXPECT_TRUE(smooth->GetTangentSlice(true));
    EXPECT_FALSE(smooth->GetTangentSlice(false));
    smooth->SaveTangents(true);
    EXPECT_FALSE(ReadTestFile("Tangents\\Gear12.mend").empty());
    EXPECT_FALSE(ReadTestFile("Tangents\\Gear12.tbn").empty());
    EXPECT_FALSE(ReadTestFile("Tangents\\Wheel0.mends").empty());
    EXPECT_FALSE(ReadTestFile("Tangents\\Wheel0.tbns").empty());

    // An owner name that would leave the cache folder writes nothing.
    links.ownerNames[FakeOwner(3)] = "..\\Escape";
    RefPtr<Mesh> escape(new Mesh(message, nullptr, FakeOwner(3), 0, false));
    escape->EnsureTangentFrames();
    LogWatch log;
    escape->SaveTangents(false);
    EXPECT_EQ(log.Count("cannot name a tangent cache file"), 1);
    // Seen from the cache folder, "..\Escape" with index 0 would resolve to this path one level
    // up.
    EXPECT_TRUE(ReadTestFile("Escape0.mend").empty());
}

TEST_F(MeshTangentTest, RemapFilesRoundTripThroughTheStorage)
{
    MakeEmptyTestFolder("Tangents");
    std::vector<PNTVertex> v;
    std::vector<uint16_t> idx;
    Cylinder(5, v, idx);
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(v, idx), nullptr, nullptr, 0, false));
    EXPECT_FALSE(mesh->LoadTangents(false));  // nothing cached; joins the cache folder to the storage
    mesh->EnsureTangentFrames();
    mesh->SaveRemap("Tangents\\Saved.mend");
    RefPtr<Mesh> other(new Mesh(MakeMessage(v, idx), nullptr, nullptr, 0, false));
    // LoadRemap gets the bare file name although SaveRemap got a path with the folder: the name is
    // looked up through the storage, which the failed LoadTangents call above has extended.
    ASSERT_TRUE(other->LoadRemap("Saved.mend"));
    EXPECT_EQ(other->GetVertexRemap(), mesh->GetVertexRemap());
    EXPECT_EQ(other->GetVertexCount(), 10);  // the vertex data itself is not remapped
    // The file ends right after the little-endian numbers 9 and 1. The length is passed explicitly
    // because std::string would otherwise stop at the first zero byte.
    ASSERT_TRUE(WriteTestFile("Tangents\\Short.mend", std::string("\x09\0\0\0\x01\0\0\0", 8)));
    LogWatch log;
    EXPECT_FALSE(other->LoadRemap("Short.mend"));
    EXPECT_EQ(log.Count("shorter than its counts"), 1);
    EXPECT_FALSE(other->LoadRemap("Missing.mend"));
}
