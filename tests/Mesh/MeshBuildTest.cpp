// Building meshes from hand-made scene-pack messages: buffers, the vertex
// cache optimisation, skin split, materials, welded normals, copies, clones,
// buffer usage and refused input.

#include "Engine/Map.h"
#include "Engine/Material.h"
#include "MeshTestSupport.h"
#include "TestFiles.h"

#include <algorithm>
#include <array>
#include <set>

namespace
{
// The texture-coordinate channel of a map, reached through a derived class.
struct MapChannel : Map
{
    // Naming the member through MapChannel satisfies the access check for a protected member, yet
    // the pointer-to-member still applies to a plain Map. No MapChannel object is ever created or
    // cast to.
    static void Set(Map* map, uint16_t channel) { map->*(&MapChannel::m_uTexCoordChannel) = channel; }
};

// A grid of n x n quads in the z = 0 plane.
void Grid(int n, std::vector<PNTVertex>& vertices, std::vector<uint16_t>& indices)
{
    // Fills (n + 1) * (n + 1) vertices row by row, with v running downwards as y grows. n must be
    // at least 1, as the texture coordinates divide by it, and at most 255: that gives 65536
    // vertices, the last one at index 65535, the highest a uint16_t holds.
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            vertices.push_back({float(x), float(y), 0, 0, 0, 1, float(x) / n, 1.0f - float(y) / n});
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            // a and b lie on the lower row, c and d straight above them, and both triangles share
            // the diagonal b-c and wind the same way. For n = 12 the quad at x = 1, y = 1 has a =
            // 14, b = 15, c = 27, d = 28.
            uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
}

// Each triangle as its three corner positions, starting at the smallest, so
// that reordering triangles and vertices leaves the set unchanged.
std::multiset<std::array<float, 9>> TriangleSet(const Mesh& mesh)
{
    // A multiset, so that a triangle stored twice in one mesh and once in the other makes the sets
    // differ.
    std::multiset<std::array<float, 9>> set;
    const std::vector<uint8_t>& v = mesh.GetVertices();
    const std::vector<uint16_t>& idx = mesh.GetIndices();
    // Written as t + 2 < size so that an empty index list doesn't wrap the unsigned subtraction,
    // and an incomplete last triangle is left out.
    for (size_t t = 0; t + 2 < idx.size(); t += 3)
    {
        std::array<std::array<float, 3>, 3> c;
        for (int k = 0; k < 3; ++k)
            c[k] = ReadAt<std::array<float, 3>>(v, size_t(idx[t + k]) * mesh.GetStride());
        // The corners are rotated, not sorted, so the winding stays part of the key: (b, c, a) and
        // (a, b, c) give the same key, while the flipped (a, c, b) gives another.
        int first = int(std::min_element(c.begin(), c.end()) - c.begin());
        std::array<float, 9> key;
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j)
                key[k * 3 + j] = c[(first + k) % 3][j];
        set.insert(key);
    }
    return set;
}
}

class MeshBuildTest : public MeshLinksTest
{
};

TEST_F(MeshBuildTest, UnoptimisedMeshKeepsTheMessageOrderInItsBuffers)
{
    // The owner's name and the mesh number make the buffer names expected below: "Gear" and 3 give
    // "Gear_mesh03", the number padded to two digits.
    links.ownerNames[FakeOwner(1)] = "Gear";
    auto vertices = QuadVertices(2.0f, 0.5f);
    ScenePack::Mesh message = MakeMessage(vertices, QuadIndices(), kPNTFormat, "NoSuchMaterial");
    RefPtr<Mesh> mesh(new Mesh(message, nullptr, FakeOwner(1), 3, false));

    EXPECT_EQ(mesh->GetVertexCount(), 4);
    EXPECT_EQ(mesh->GetIndexCount(), 6u);
    EXPECT_EQ(mesh->GetStride(), 32u);
    EXPECT_EQ(mesh->GetVertexFormat(), kPNTFormat);
    const auto& vb = mesh->GetVertexSlice();
    const auto& ib = mesh->GetIndexSlice();
    ASSERT_TRUE(vb && ib);
    EXPECT_EQ(vb->GetName(), "Gear_mesh03");
    EXPECT_EQ(ib->GetName(), "Gear_mesh03");
    EXPECT_EQ(vb->GetUsage(), DWORD(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(ib->GetFormat(), D3DFMT_INDEX16);
    // The size is asserted before the bytes are compared, so memcmp can't run past the end of the
    // shorter block. Four vertices of 32 bytes make 128.
    ASSERT_EQ(vb->GetSize(), message.vertices().size());
    EXPECT_EQ(0, std::memcmp(vb->Lock(false), message.vertices().data(), vb->GetSize()));
    ASSERT_EQ(ib->GetSize(), message.indices().size());
    EXPECT_EQ(0, std::memcmp(ib->Lock(false), message.indices().data(), ib->GetSize()));

    EXPECT_EQ(mesh->GetBoxMin(), D3DXVECTOR3(-1, -1, 0.5f));
    EXPECT_EQ(mesh->GetBoxMax(), D3DXVECTOR3(1, 1, 0.5f));
    // The quad is flat, so both ends of the box have z = 0.5. These checks fix which x and y each
    // corner number takes, but say nothing about its z.
    const auto& c = mesh->GetBoxCorners();
    ASSERT_EQ(c.size(), 8u);
    EXPECT_EQ(c[0], D3DXVECTOR3(-1, -1, 0.5f));
    EXPECT_EQ(c[1], D3DXVECTOR3(1, 1, 0.5f));
    EXPECT_EQ(c[3], D3DXVECTOR3(-1, 1, 0.5f));
    EXPECT_EQ(c[5], D3DXVECTOR3(1, -1, 0.5f));

    // No such material in the scene: a default material of that name.
    ASSERT_NE(mesh->GetMaterial(), nullptr);
    EXPECT_EQ(mesh->GetMaterial()->GetName(), "NoSuchMaterial");
    EXPECT_FALSE(mesh->IsTransparent());
    EXPECT_TRUE(mesh->IsCullingEnabled());
    EXPECT_TRUE(mesh->IsMaterialEnabled());
    EXPECT_EQ(mesh->GetBoneCount(), 0u);
}

TEST_F(MeshBuildTest, OptimisedMeshKeepsEveryTriangle)
{
    // Both meshes come from one message and differ only in the last constructor argument. The grid
    // of 12 has 169 vertices and 288 triangles, enough for a reordering to show.
    std::vector<PNTVertex> vertices;
    std::vector<uint16_t> indices;
    Grid(12, vertices, indices);
    ScenePack::Mesh message = MakeMessage(vertices, indices);
    RefPtr<Mesh> plain(new Mesh(message, nullptr, nullptr, 0, false));
    LogWatch log;
    RefPtr<Mesh> optimised(new Mesh(message, nullptr, nullptr, 0, true));
    EXPECT_EQ(log.Count("FAILED to optimize mesh"), 0) << log.Text();

    // Compared by position, because optimising may renumber the vertices and make the index values
    // of the two meshes incomparable.
    EXPECT_EQ(TriangleSet(*plain), TriangleSet(*optimised));
    EXPECT_EQ(optimised->GetVertexCount(), plain->GetVertexCount());
    // The slices hold what the CPU copies hold.
    const auto& ib = optimised->GetIndexSlice();
    EXPECT_EQ(0, std::memcmp(ib->Lock(false), optimised->GetIndices().data(), ib->GetSize()));
    const auto& vb = optimised->GetVertexSlice();
    EXPECT_EQ(0, std::memcmp(vb->Lock(false), optimised->GetVertices().data(), vb->GetSize()));
    // Without this check an optimiser that left the mesh untouched would pass the test too.
    EXPECT_NE(optimised->GetIndices(), plain->GetIndices());
}

TEST_F(MeshBuildTest, SkinnedVerticesLoseTheirBlendDataToSkinRecords)
{
    struct SkinVertex
    {
        // The layout must match the format below field by field: position 12 bytes, three weights
        // 12, four bone indices 4, normal 12 and texture coordinates 8. LASTBETA_UBYTE4 makes the
        // fourth blend value hold the four index bytes.
        float x, y, z;
        float w[3];
        uint8_t idx[4];
        float nx, ny, nz;
        float u, v;
    };
    static_assert(sizeof(SkinVertex) == 48, "skinned vertex");
    const DWORD format = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1;
    // The weights of the second vertex add up to 1.7. Since the skin records are compared byte by
    // byte, this also shows that the weights are carried over without being normalised.
    std::vector<SkinVertex> vertices = {
        {0, 0, 0, {0.5f, 0.25f, 0.25f}, {1, 2, 3, 255}, 0, 0, 1, 0.1f, 0.2f},
        {1, 0, 0, {1.0f, 0.7f, 0.0f}, {4, 255, 255, 255}, 0, 1, 0, 0.3f, 0.4f},
        {0, 1, 0, {0.2f, 0.2f, 0.6f}, {5, 6, 7, 8}, 1, 0, 0, 0.5f, 0.6f},
    };
    ScenePack::Mesh message = MakeMessage(vertices, {0, 1, 2}, format);
    ScenePack::Bone* bone = message.add_bone();
    bone->set_name("Root");
    // Larger than a byte on purpose of the check below: the palette index keeps the low eight bits
    // only, 300 - 256 = 44.
    bone->set_index(300);
    message.add_bone()->set_name("Tip");
    message.mutable_bone(1)->set_index(2);

    RefPtr<Mesh> mesh(new Mesh(message, nullptr, nullptr, 0, true));
    // The 48 bytes of a message vertex are divided in two: 32 stay in the vertex set as position,
    // normal and texture coordinates, and 16 go to the skin record.
    EXPECT_EQ(mesh->GetVertexFormat(), kPNTFormat);
    EXPECT_EQ(mesh->GetStride(), 32u);
    ASSERT_EQ(mesh->GetSkinData().size(), 3u);
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        const SkinVertex& s = vertices[i];
        PNTVertex expected{s.x, s.y, s.z, s.nx, s.ny, s.nz, s.u, s.v};
        // Skinned meshes keep the message's vertex order.
        EXPECT_EQ(0, std::memcmp(mesh->GetVertices().data() + i * 32, &expected, 32)) << i;
        // Sixteen bytes from s.w cover the three weights and, right behind them, the four index
        // bytes. This relies on the two fields being adjacent in SkinVertex.
        EXPECT_EQ(0, std::memcmp(&mesh->GetSkinData()[i], s.w, 16)) << i;
    }
    EXPECT_TRUE(mesh->GetVertexSlice()->GetUsage() & D3DUSAGE_DYNAMIC);
    ASSERT_EQ(mesh->GetBoneCount(), 2u);
    EXPECT_EQ(mesh->GetBone(0), "Root");
    EXPECT_EQ(mesh->GetBonePaletteIndex(0), 44);  // 300 & 0xFF
    EXPECT_EQ(mesh->GetBonePaletteIndex(1), 2);
}

TEST_F(MeshBuildTest, BonesOfAnUnskinnedMeshAreIgnored)
{
    // The format has no blend data, and that alone decides: the bone in the message neither
    // reaches the bone list nor makes the vertex buffer dynamic.
    ScenePack::Mesh message = MakeMessage(QuadVertices(), QuadIndices());
    message.add_bone()->set_name("B");
    message.mutable_bone(0)->set_index(1);
    RefPtr<Mesh> mesh(new Mesh(message, nullptr, nullptr, 0, true));
    EXPECT_EQ(mesh->GetBoneCount(), 0u);
    EXPECT_FALSE(mesh->GetVertexSlice()->GetUsage() & D3DUSAGE_DYNAMIC);
}

TEST_F(MeshBuildTest, VertexColourIsLoggedOncePerMesh)
{
    struct CV
    {
        float x, y, z;
        DWORD colour;
        float u, v;
    };
    links.ownerNames[FakeOwner(2)] = "Lamp";
    std::vector<CV> vertices = {{0, 0, 0, 0xFFFF0000, 0, 0}, {1, 0, 0, 0xFF00FF00, 1, 0}, {0, 1, 0, 0xFF0000FF, 0, 1}};
    LogWatch log;
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(vertices, {0, 1, 2}, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1), nullptr,
                               FakeOwner(2), 7, false));
    // The mesh number appears here without padding, and three coloured vertices still give a
    // single line.
    EXPECT_EQ(log.Count("Object Lamp[7] have vertex color.\n"), 1) << log.Text();
    EXPECT_EQ(mesh->GetStride(), 24u);
}

TEST_F(MeshBuildTest, MoreThan65535VerticesAreLoggedAndBuilt)
{
    links.ownerNames[FakeOwner(3)] = "Huge";
    // One vertex more than the limit named in the log. Index 65535 is still the highest one a
    // 16-bit index can address.
    std::vector<PNTVertex> vertices(65536, PNTVertex{0, 0, 0, 0, 0, 1, 0, 0});
    // No triangle uses this vertex. It shows up in the box maximum below, which proves that the
    // last vertex is read and that the box covers unreferenced vertices as well.
    vertices[65535].x = 5.0f;
    LogWatch log;
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(vertices, {0, 1, 2}), nullptr, FakeOwner(3), 0, false));
    EXPECT_EQ(log.Count("ERROR: Object Huge contain more than 65535 vertices\n"), 1);
    EXPECT_EQ(mesh->GetVertices().size(), 65536u * 32);
    EXPECT_EQ(mesh->GetBoxMax().x, 5.0f);
    EXPECT_EQ(mesh->GetTriangleCount(), 1u);
}

struct BadInputCase
{
    const char* name;
    DWORD format;
    int vertexBytesShort;  // bytes cut from the vertex data
    // Any other value replaces the count in the message, zero and negative ones included, while
    // the vertex bytes stay as they are.
    int numVertices;       // -1: the real count
    std::vector<uint16_t> indices;
    int numIndices;  // -1: the real count
    uint32_t vertexCount;
    uint32_t triangleCount;
    // Text that must occur in exactly one place in the log; null skips the check and doesn't
    // demand an empty log.
    const char* log;
};

TEST_F(MeshBuildTest, BadInputIsLoggedAndGivesADefinedMesh)
{
    // Two outcomes are expected. An unusable format or too little vertex data gives an empty mesh.
    // Bad indices keep the vertices and drop only what can't be used: in {0, 1, 2, 0, 2, 9} index
    // 9 is beyond the 4 vertices, so the first triangle remains, and 3 indices announced as 9 also
    // leave one triangle.
    const BadInputCase cases[] = {
        {"no position", D3DFVF_NORMAL | D3DFVF_TEX1, 0, -1, {0, 1, 2}, -1, 0, 0, "unusable vertex format"},
        {"pretransformed", D3DFVF_XYZRHW | D3DFVF_TEX1, 0, -1, {0, 1, 2}, -1, 0, 0, "unusable vertex format"},
        {"blend data of the wrong size", D3DFVF_XYZB1 | D3DFVF_NORMAL | D3DFVF_TEX1, 0, -1, {0, 1, 2}, -1, 0, 0,
         "unusable blend format"},
        {"short vertex data", kPNTFormat, 1, -1, {0, 1, 2}, -1, 0, 0, "bytes of vertex data"},
        {"negative vertex count", kPNTFormat, 0, -5, {0, 1, 2}, -1, 0, 0, "bytes of vertex data"},
        {"index out of range", kPNTFormat, 0, -1, {0, 1, 2, 0, 2, 9}, -1, 4, 1, "address vertices beyond 4"},
        {"index count beyond the data", kPNTFormat, 0, -1, {0, 1, 2}, 9, 4, 1, "holds 3 indices for 9"},
        {"empty mesh", kPNTFormat, 0, 0, {}, 0, 0, 0, nullptr},
    };
    for (const BadInputCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // 32 bytes per vertex whatever the format says, enough for the largest stride here.
        std::vector<PNTVertex> vertices = QuadVertices();
        ScenePack::Mesh message = MakeMessage(vertices, c.indices, c.format);
        std::string bytes = message.vertices();
        // Sizes the data to four vertices of the case's own format, less the bytes to cut; resize
        // pads with zeros where the format needs more than the quad supplies. The short case gets
        // 32 * 4 - 1 = 127 bytes, the XYZB1 case 36 * 4 = 144.
        bytes.resize(size_t(D3DXGetFVFVertexSize(c.format)) * 4 - c.vertexBytesShort);
        message.set_vertices(bytes);
        if (c.numVertices != -1)
            message.set_numvertices(c.numVertices);
        if (c.numIndices >= 0)
            message.set_numindices(c.numIndices);
        // Made anew for each case, because two cases expect the same text and each must find it
        // once.
        LogWatch log;
        RefPtr<Mesh> mesh(new Mesh(message, nullptr, nullptr, 0, true));
        EXPECT_EQ(mesh->GetVertexCount(), c.vertexCount);
        EXPECT_EQ(mesh->GetTriangleCount(), c.triangleCount);
        // Holds for every case: whatever indices survive must address existing vertices. An empty
        // mesh passes without a single comparison.
        for (uint32_t i = 0; i < mesh->GetIndexCount(); ++i)
            EXPECT_LT(mesh->GetIndex(i), mesh->GetVertexCount());
        if (c.log)
        {
            EXPECT_EQ(log.Count(c.log), 1) << log.Text();
        }
        // Whatever it holds, it can be picked and its box asked for.
        D3DXVECTOR3 hit;
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The result is ignored, since some cases have no triangles to hit; the call only has to
        // return. The ray runs down the z axis through the middle of the quad.
        mesh->IntersectRay(&hit, D3DXVECTOR3(0, 0, 5), D3DXVECTOR3(0, 0, -1), identity);
        EXPECT_EQ(mesh->GetBoxCorners().size(), 8u);
    }
}

TEST_F(MeshBuildTest, FoundMaterialWithALightMapAndOneTexCoordSetReadsSetZero)
{
    // Declared before the meshes, so it is destroyed after them; they point to this very object,
    // as the GetMaterial check shows.
    Material material;
    material.SetName("Lit");
    material.SetMapPresent(6, true);
    ASSERT_NE(material.GetLightMap(), nullptr);
    // Channel 1 means the second texture-coordinate set, which the vertices of the first mesh
    // don't have. Building that mesh is what moves the light map to set 0.
    MapChannel::Set(material.GetLightMap(), 1);
    links.materials["Lit"] = &material;

    RefPtr<Mesh> mesh(new Mesh(MakeMessage(QuadVertices(), QuadIndices(), kPNTFormat, "Lit"), nullptr, nullptr, 0,
                               false));
    EXPECT_EQ(mesh->GetMaterial(), &material);
    EXPECT_EQ(material.GetLightMap()->GetTexCoordIndex(), 0u);

    // With two sets the light map keeps its channel.
    MapChannel::Set(material.GetLightMap(), 1);
    // The channel had to be put back to 1 first, because building the first mesh changed the map
    // in the shared material. This vertex adds a second pair of coordinates, making 40 bytes, to
    // match D3DFVF_TEX2.
    struct V2
    {
        PNTVertex v;
        float u2, v2;
    };
    std::vector<V2> two;
    for (const PNTVertex& v : QuadVertices())
        two.push_back({v, 0, 0});
    RefPtr<Mesh> second(new Mesh(MakeMessage(two, QuadIndices(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2, "Lit"),
                                 nullptr, nullptr, 1, false));
    EXPECT_EQ(material.GetLightMap()->GetTexCoordIndex(), 1u);
}

TEST_F(MeshBuildTest, AMaterialWithAnAlphaMapMakesTheMeshTransparent)
{
    Material glass;
    glass.SetMapPresent(5, true);
    // The lookup goes by this key; the material itself was given no name.
    links.materials["Glass"] = &glass;
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(QuadVertices(), QuadIndices(), kPNTFormat, "Glass"), nullptr, nullptr, 0,
                               false));
    EXPECT_TRUE(mesh->IsTransparent());
    Material plain;
    // Transparency follows the material currently set and isn't fixed when the mesh is built.
    mesh->SetMaterial(&plain);
    EXPECT_FALSE(mesh->IsTransparent());
}

// Two faces of a roof meeting at a ridge, with separate vertices along it.
std::vector<PNTVertex> RoofVertices()
{
    // Vertices 2 and 4 share the position (0, 1, 1), and 3 and 5 share (1, 1, 1). The stored
    // normals point along y although the faces slope at 45 degrees, so a normal computed from the
    // faces can't be mistaken for a stored one.
    return {{0, 0, 0, 0, -1, 0, 0, 0}, {1, 0, 0, 0, -1, 0, 1, 0}, {0, 1, 1, 0, -1, 0, 0, 1}, {1, 1, 1, 0, -1, 0, 1, 1},
            {0, 1, 1, 0, 1, 0, 0, 0}, {1, 1, 1, 0, 1, 0, 1, 0}, {0, 2, 0, 0, 1, 0, 0, 1}, {1, 2, 0, 0, 1, 0, 1, 1}};
}

TEST_F(MeshBuildTest, AMeshOfAPatternObjectStartsWithWeldedNormals)
{
    links.ownerNames[FakeOwner(4)] = "Roof";
    // The pattern equals the owner's name, which is what turns smoothing on from the start.
    links.patterns = {"Roof"};
    std::vector<uint16_t> indices = {0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7};
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(RoofVertices(), indices), nullptr, FakeOwner(4), 0, false));
    EXPECT_TRUE(mesh->MatchesSmoothingPattern());
    EXPECT_TRUE(mesh->IsSmoothedInBuffer());
    const auto& smoothed = mesh->GetSmoothedVertices();
    ASSERT_EQ(smoothed.size(), 8u * 32);
    // Ridge vertices share one normal, the sum of one face normal per
    // triangle corner there: two triangles of the first face, one of the
    // second, so (0, -2, 2) + (0, 1, 1) normalised. The plain set is unchanged.
    D3DXVECTOR3 ridge = ReadAt<D3DXVECTOR3>(smoothed, 2 * 32 + 12);
    EXPECT_NEAR(ridge.x, 0, 1e-6);
    EXPECT_NEAR(std::fabs(ridge.y), 1 / std::sqrt(10.0), 1e-6);
    EXPECT_NEAR(std::fabs(ridge.z), 3 / std::sqrt(10.0), 1e-6);
    // Vertex 4 is the twin of vertex 2 on the other face, so welding must give it the identical
    // normal.
    EXPECT_EQ(ReadAt<D3DXVECTOR3>(smoothed, 4 * 32 + 12), ridge);
    EXPECT_EQ(ReadAt<D3DXVECTOR3>(mesh->GetVertices(), 2 * 32 + 12), D3DXVECTOR3(0, -1, 0));
    EXPECT_EQ(0, std::memcmp(mesh->GetVertexSlice()->Lock(false), smoothed.data(), smoothed.size()));

    // Going back must rewrite the buffer from the plain set, which the mesh keeps beside the
    // smoothed one.
    mesh->SelectVertexSet(false);
    EXPECT_FALSE(mesh->IsSmoothedInBuffer());
    EXPECT_EQ(0, std::memcmp(mesh->GetVertexSlice()->Lock(false), mesh->GetVertices().data(), smoothed.size()));
}

TEST_F(MeshBuildTest, SelectingTheVertexSetOfAPlainMesh)
{
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(RoofVertices(), {0, 2, 1, 4, 6, 5}), nullptr, nullptr, 0, false));
    auto slice = mesh->GetVertexSlice();
    // The flag is set by hand so that a rewrite of the slice could be noticed: if the next call
    // left the slice alone, it still counts as uploaded.
    mesh->GetVertexSlice()->m_bUploaded = true;
    mesh->SelectVertexSet(false);  // already plain: nothing happens
    EXPECT_TRUE(slice->IsUploaded());
    EXPECT_TRUE(mesh->GetSmoothedVertices().empty());
    mesh->SelectVertexSet(true);
    mesh->SelectVertexSet(false);
    // Read through the handle taken at the start, so this also shows that switching there and back
    // fills the same slice instead of replacing it.
    EXPECT_EQ(0, std::memcmp(slice->Lock(false), mesh->GetVertices().data(), mesh->GetVertices().size()));
}

TEST_F(MeshBuildTest, CopiesShareBuffersAndClonesOwnTheirVertices)
{
    RefPtr<Mesh> source(new Mesh(MakeMessage(QuadVertices(), QuadIndices()), nullptr, nullptr, 2, false));
    // With the RefPtr's own reference this makes two. It is balanced by the explicit Release
    // further down, and in between it shows that a copy starts its own count at one.
    source->AddRef();
    EXPECT_EQ(source->GetRefCount(), 2);
    RefPtr<Mesh> copy(new Mesh(*source));
    EXPECT_EQ(copy->GetRefCount(), 1);
    EXPECT_EQ(copy->GetVertexSlice(), source->GetVertexSlice());
    // The addresses are compared, not the contents: a copy refers to the same vertex array, not to
    // an equal one.
    EXPECT_EQ(&copy->GetVertices(), &source->GetVertices());
    source->Release();

    RefPtr<Mesh> clone(source->Clone());
    EXPECT_NE(clone->GetVertexSlice(), source->GetVertexSlice());
    // Only the vertices are duplicated for a clone; the index slice stays shared with the source.
    EXPECT_EQ(clone->GetIndexSlice(), source->GetIndexSlice());
    EXPECT_EQ(clone->GetVertexSlice()->GetName(), "_mesh02_clone");
    // Changing the clone's vertices leaves the source's slice as it was.
    auto* data = static_cast<PNTVertex*>(clone->GetVertexSlice()->Lock(true));
    data[0].x = 42.0f;
    EXPECT_EQ(static_cast<PNTVertex*>(source->GetVertexSlice()->Lock(false))[0].x, -0.5f);
}

TEST_F(MeshBuildTest, ChangingTheBufferUsageMovesTheVerticesToANewSlice)
{
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(QuadVertices(), QuadIndices()), nullptr, nullptr, 0, false));
    // A copy of the handle, not a reference, so the old slice stays available for the comparison
    // after the mesh has moved on.
    auto old = mesh->GetVertexSlice();
    // Added to the present flags, so only the dynamic bit changes.
    DWORD usage = mesh->GetBufferUsage() | D3DUSAGE_DYNAMIC;
    mesh->SetBufferUsage(usage);
    EXPECT_NE(mesh->GetVertexSlice(), old);
    EXPECT_EQ(mesh->GetBufferUsage(), usage);
    EXPECT_EQ(0, std::memcmp(mesh->GetVertexSlice()->Lock(false), old->Lock(false), old->GetSize()));
    auto now = mesh->GetVertexSlice();
    mesh->SetBufferUsage(usage);  // unchanged usage: same slice
    EXPECT_EQ(mesh->GetVertexSlice(), now);
}

TEST_F(MeshBuildTest, CopyingVerticesIntoAnotherFormat)
{
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(QuadVertices(), QuadIndices()), nullptr, nullptr, 0, false));
    struct Out
    {
        float x, y, z;
        DWORD colour;
        float u, v;
    };
    // Prefilled with values the quad doesn't contain, so a field that CopyVertices failed to write
    // would stand out.
    std::vector<Out> out(4, Out{9, 9, 9, 7, 9, 9});
    // Fields are matched by meaning and not by offset: position and texture coordinates are
    // carried over, the normal has no place in the target, and the missing colour is zeroed.
    mesh->CopyVertices(out.data(), UINT(out.size() * sizeof(Out)), D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    auto q = QuadVertices();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(out[i].x, q[i].x);
        EXPECT_EQ(out[i].y, q[i].y);
        EXPECT_EQ(out[i].colour, 0u);  // the source has no colour: cleared
        EXPECT_EQ(out[i].u, q[i].u);
        EXPECT_EQ(out[i].v, q[i].v);
    }
    std::vector<uint16_t> indices(10, 0xFFFF);
    // The size is in bytes, so 20 leaves room for ten indices. The mesh has six, and the seventh
    // must keep its 0xFFFF.
    mesh->CopyIndices(indices.data(), 20);
    EXPECT_EQ(std::vector<uint16_t>(indices.begin(), indices.begin() + 6), QuadIndices());
    EXPECT_EQ(indices[6], 0xFFFF);
}
