// Drawing meshes on a real device under Wine: with a material's effect,
// with the tangent stream built on demand, without a material, with no
// pass ready; the frustum and occluder tests; the debug view and dumps.

#include "Engine/DebugInfo.h"
#include "Engine/EffectManager.h"
#include "Engine/Material.h"
#include "Engine/RenderStateManager.h"
#include "DeviceProxy.h"
#include "Engine/Storage.h"
#include "MeshTestSupport.h"
#include "TestDevice.h"
#include "TestFiles.h"

namespace
{
// Quad vertices are given in clip space; the vertex shader passes them on.
const char* kSolidEffect = R"(<?xml version="1.0"?>
<Effect>
  <Name>MeshTest.Solid</Name>
  <Condition></Condition>
  <Technique>
    <Name>Main</Name>
    <Pass>
      <RenderState State="ZEnable" Value="False"/>
      <RenderState State="CullMode" Value="None"/>
      <VertexShader>
        <Declaration>
          <Stream>
            <Register Type="Float3" Number="0" Semantics="Position"/>
          </Stream>
        </Declaration>
        <Code Type="hlsl" Profile="vs_3_0"><![CDATA[
float4 main(float3 p : POSITION) : POSITION { return float4(p, 1); }
]]></Code>
      </VertexShader>
      <PixelShader>
        <Code Type="hlsl" Profile="ps_3_0"><![CDATA[
float4 main() : COLOR0 { return float4(0, 1, 0, 1); }
]]></Code>
      </PixelShader>
    </Pass>
  </Technique>
</Effect>
)";

// Shows the tangent stream as a colour: t * 0.5 + 0.5.
const char* kTangentEffect = R"(<?xml version="1.0"?>
<Effect>
  <Name>MeshTest.Tangent</Name>
  <Condition></Condition>
  <Technique>
    <Name>Main</Name>
    <Pass>
      <RenderState State="ZEnable" Value="False"/>
      <RenderState State="CullMode" Value="None"/>
      <VertexShader>
        <Declaration>
          <Stream>
            <Register Type="Float3" Number="0" Semantics="Position"/>
            <Register Type="Float3" Number="1" Semantics="Normal"/>
            <Register Type="Float2" Number="2" Semantics="Texcoord"/>
          </Stream>
          <Stream>
            <Register Type="Float4" Number="3" Semantics="Tangent"/>
            <Register Type="Float4" Number="4" Semantics="Binormal"/>
          </Stream>
        </Declaration>
        <Code Type="hlsl" Profile="vs_3_0"><![CDATA[
struct Out { float4 p : POSITION; float4 c : COLOR0; };
Out main(float3 p : POSITION, float4 t : TANGENT, float4 b : BINORMAL)
{
    Out o;
    o.p = float4(p, 1);
    o.c = float4(t.xyz * 0.5 + 0.5, 1);
    return o;
}
]]></Code>
      </VertexShader>
      <PixelShader>
        <Code Type="hlsl" Profile="ps_3_0"><![CDATA[
float4 main(float4 c : COLOR0) : COLOR0 { return c; }
]]></Code>
      </PixelShader>
    </Pass>
  </Technique>
</Effect>
)";

// Gives each test a 64 by 64 device and a folder with the two effects above. A test makes a mesh,
// hands it a material that finds its effect by pattern, and calls Draw, which returns the pixels.
// The draw and triangle counters start at zero, so tests can compare them with absolute numbers.
class MeshRenderTest : public MeshLinksTest
{
protected:
    void SetUp() override
    {
        MeshLinksTest::SetUp();
        ASSERT_EQ(m_Device.Create(64, 64), S_OK) << m_Device.GetError();
        // The state manager is shared between tests and has to know the new device before anything
        // is drawn.
        CRenderStateManager::Instance()->SetDevice(m_Device.GetDevice());
        MakeEmptyTestFolder("fx");
        ASSERT_TRUE(WriteTestFile("fx\\MeshTestSolid.xml", kSolidEffect));
        ASSERT_TRUE(WriteTestFile("fx\\MeshTestTangent.xml", kTangentEffect));
        m_Effects.SetRoot("fx");
        Storage::CMainStorage::Instance()->AddStorage(&m_Effects, true);
        // Drops an effect manager left by an earlier test. This comes after the folder is written
        // and registered, so a manager made later starts with these files in place.
        EffectManager::DestroyInstance();
        // Both counters are static and would otherwise carry over from the test before.
        Mesh::ResetDrawCalls();
        Mesh::ResetTrianglesDrawn();
    }
    // Takes down in the reverse direction: effects first, then the storage, the buffers, the
    // device and last the base fixture. GoogleTest also calls this when an ASSERT in SetUp has
    // failed.
    void TearDown() override
    {
        EffectManager::DestroyInstance();
        // The main storage was given the address of a member of this fixture, so it has to be
        // unregistered before the fixture is destroyed.
        Storage::CMainStorage::Instance()->RemoveStorage(&m_Effects);
        // Both buffer managers outlive the test. They are told while the device still exists,
        // because buffers made on it must not be used with the next one.
        CVertexBufferManager::Instance()->OnLostDevice();
        CIndexBufferManager::Instance()->OnLostDevice();
        CRenderStateManager::Instance()->SetDevice(nullptr);
        m_Device.Release();
        MeshLinksTest::TearDown();
    }

    IDirect3DDevice9* Device() { return m_Device.GetDevice(); }

    // Clears to blue, draws the mesh, reads the picture back.
    TestCommon::CPixels Draw(Mesh& mesh)
    {
        IDirect3DDevice9* d = Device();
        // Blue is the colour of neither effect, so a blue pixel means that nothing was drawn
        // there.
        d->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0);
        d->BeginScene();
        // Saving and restoring around the draw keeps the states a pass sets from reaching the next
        // draw, while states set by the test beforehand still apply.
        CRenderStateManager::Instance()->PushStates();
        mesh.Render(d);
        CRenderStateManager::Instance()->PopStates();
        d->EndScene();
        TestCommon::CPixels pixels;
        // An ASSERT would not compile here, since it returns without a value and this method
        // returns the pixels.
        EXPECT_EQ(TestCommon::ReadBackBuffer(d, pixels), S_OK);
        return pixels;
    }

    // On the 64 pixel target the quad covers pixels 16 to 47 in both directions. The tests
    // therefore look for it at (32, 32) and for the background near the border.
    RefPtr<Mesh> CentreQuad()
    {
        // Half the screen wide, in clip space, at depth 0.5.
        return RefPtr<Mesh>(
            new Mesh(MakeMessage(QuadVertices(1.0f, 0.5f), QuadIndices()), nullptr, nullptr, 0, false));
    }

    TestCommon::CTestDevice m_Device;
    // Registered by address in SetUp; it has to live until TearDown has removed it.
    Storage::CDiskStorage m_Effects;
};
}

TEST_F(MeshRenderTest, DrawsWithTheMaterialsEffect)
{
    Material material;
    // The pattern is a regular expression, hence the escaped dot.
    material.SetEffectPattern("MeshTest\\.Solid");
    // A mesh made first takes the start of both pools: the drawn one lies
    // at an offset in each.
    std::vector<PNTVertex> corner = QuadVertices(0.2f, 0.5f);
    // Shifts the small quad to x = -0.9 to -0.7, which is about pixels 3 to 9 on the middle row.
    for (PNTVertex& p : corner)
        p.x -= 0.8f;
    RefPtr<Mesh> first(new Mesh(MakeMessage(corner, {0, 1, 2, 0, 2, 3, 0, 1, 2}), nullptr, nullptr, 0, false));
    RefPtr<Mesh> mesh = CentreQuad();
    EXPECT_GT(mesh->GetVertexSlice()->GetOffset(), 0u);
    EXPECT_GT(mesh->GetIndexSlice()->GetOffset(), 0u);
    mesh->SetMaterial(&material);
    TestCommon::CPixels pixels = Draw(*mesh);
    EXPECT_TRUE(TestCommon::ColorNear(pixels.At(32, 32), 0x00FF00)) << TestCommon::ColorText(pixels.At(32, 32));
    // This pixel lies inside the quad of the first mesh, which is not drawn. It would turn green
    // if the draw ignored the offsets and read from the start of the pools.
    EXPECT_TRUE(TestCommon::ColorNear(pixels.At(6, 32), 0x0000FF)) << TestCommon::ColorText(pixels.At(6, 32));
    EXPECT_TRUE(TestCommon::ColorNear(pixels.At(2, 2), 0x0000FF)) << TestCommon::ColorText(pixels.At(2, 2));
    EXPECT_EQ(Mesh::GetDrawCalls(), 1);
    // Two triangles in one call: only the second mesh was rendered, in the single pass of the
    // effect.
    EXPECT_EQ(Mesh::GetTrianglesDrawn(), 2);
    // No pass read tangents: the smoother never ran.
    EXPECT_FALSE(mesh->GetTangentSlice(false));
    EXPECT_TRUE(mesh->GetVertexRemap().empty());
}

TEST_F(MeshRenderTest, APassThatReadsTangentsBuildsTheStreamOnFirstUse)
{
    Material material;
    material.SetEffectPattern("MeshTest\\.Tangent");
    RefPtr<Mesh> mesh = CentreQuad();
    mesh->SetMaterial(&material);
    EXPECT_FALSE(mesh->GetTangentSlice(false));
    TestCommon::CPixels pixels = Draw(*mesh);
    // Nothing but the draw itself can have built the stream, as the check before it found none.
    ASSERT_TRUE(mesh->GetTangentSlice(false));
    // Tangent (1, 0, 0) shown as (1, 0.5, 0.5).
    EXPECT_TRUE(TestCommon::ColorNear(pixels.At(32, 32), 0xFF8080, 3)) << TestCommon::ColorText(pixels.At(32, 32));
}

TEST_F(MeshRenderTest, WithoutItsMaterialOnePassDrawsWithTheCurrentStates)
{
    Material material;
    // This effect is chosen because it reads tangents: if the mesh asked its material after all,
    // the tangent stream would appear.
    material.SetEffectPattern("MeshTest\\.Tangent");
    RefPtr<Mesh> mesh = CentreQuad();
    mesh->SetMaterial(&material);
    mesh->EnableMaterial(false);
    CRenderStateManager* states = CRenderStateManager::Instance();
    states->SetRenderState(D3DRS_LIGHTING, FALSE);
    states->SetRenderState(D3DRS_ZENABLE, FALSE);
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The second colour argument of stage 0 is by default the current colour, which there is the
    // diffuse colour. These vertices carry none, and Direct3D then uses white, the colour expected
    // below.
    states->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The fixed pipeline multiplies by all three matrices. With identities the positions given in
    // clip space arrive unchanged.
    for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
        states->SetTransform(t, &identity);
    TestCommon::CPixels pixels = Draw(*mesh);
    EXPECT_TRUE(TestCommon::ColorNear(pixels.At(32, 32), 0xFFFFFF)) << TestCommon::ColorText(pixels.At(32, 32));
    EXPECT_EQ(Mesh::GetDrawCalls(), 1);
    // The material was not asked: its tangent-reading pass built nothing.
    EXPECT_FALSE(mesh->GetTangentSlice(false));
}

TEST_F(MeshRenderTest, AMaterialWithoutAReadyTechniqueDrawsNothing)
{
    Material material;
    // No effect has this name, so the material has no technique to offer. The mesh then skips the
    // draw and does not fall back to the current states.
    material.SetEffectPattern("NoSuchEffect");
    RefPtr<Mesh> mesh = CentreQuad();
    mesh->SetMaterial(&material);
    TestCommon::CPixels pixels = Draw(*mesh);
    EXPECT_TRUE(TestCommon::ColorNear(pixels.At(32, 32), 0x0000FF));
    EXPECT_EQ(Mesh::GetDrawCalls(), 0);
}

TEST_F(MeshRenderTest, DumpingWritesMeshInfoPerPass)
{
    links.ownerNames[FakeOwner(1)] = "Dumped";
    Material material;
    material.SetEffectPattern("MeshTest\\.Solid");
    // The number 2 passed here is the mesh number, which returns in the log line and as "Mesh02"
    // in the folder name.
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(QuadVertices(1.0f, 0.5f), QuadIndices()), nullptr, FakeOwner(1), 2, false));
    mesh->SetMaterial(&material);
    mesh->SetDumpRenderInformation(true);
    LogWatch log;
    Draw(*mesh);
    EXPECT_EQ(log.Count("Out render information 2 mesh of Dumped object\n"), 1);
    // The folder is named after owner, mesh number and pass number, so several meshes and passes
    // can be dumped side by side.
    EXPECT_EQ(ReadTestFile("Dumped_Mesh02_Pass00\\MeshInfo.txt"), "Effect: MeshTest.Solid; Technique: Main [1]\n");
}

TEST_F(MeshRenderTest, DebugViewDrawsWireframeAndOneNormalLinePerVertex)
{
    RefPtr<Mesh> mesh = CentreQuad();
    CDebugInfo* debug = CDebugInfo::Instance();
    int before = debug->GetLines().GetPrimitiveCount();
    // Built beforehand so that the debug view has tangents and binormals to show besides the
    // normals.
    mesh->EnsureTangentFrames();
    Device()->BeginScene();
    mesh->RenderDebugInfo();
    Device()->EndScene();
    // The wireframe adds to the triangle counter but not to the draw call counter.
    EXPECT_EQ(Mesh::GetTrianglesDrawn(), 2);
    EXPECT_EQ(Mesh::GetDrawCalls(), 0);
    EXPECT_EQ(debug->GetLines().GetPrimitiveCount() - before, 4 * 3);  // normal, tangent, binormal
}

TEST_F(MeshRenderTest, FrustumTestWithItsCache)
{
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(QuadVertices(2.0f, 0.0f), QuadIndices()), nullptr, nullptr, 0, false));
    // A box frustum -5 < x, y, z < 5, planes facing inward.
    D3DXPLANE box[6] = {{1, 0, 0, 5}, {-1, 0, 0, 5}, {0, 1, 0, 5}, {0, -1, 0, 5}, {0, 0, 1, 5}, {0, 0, -1, 5}};
    // A point is inside a plane (a, b, c, d) when ax + by + cz + d is positive: (1, 0, 0, 5) keeps
    // x > -5.
    std::memcpy(links.frustum, box, sizeof(box));
    links.haveFrustum = true;
    EXPECT_TRUE(mesh->IsVisible(true));
    // Moving the frustum so the quad's corners lie exactly on a plane: outside.
    links.frustum[1] = D3DXPLANE(-1, 0, 0, -1);  // x < -1
    EXPECT_TRUE(mesh->IsVisible(false));           // the cached answer
    // With true the mesh compares the frustum with the one it last used, finds it changed and
    // tests again; with false it kept the old answer.
    EXPECT_FALSE(mesh->IsVisible(true));
    EXPECT_FALSE(mesh->IsInFrustum(links.frustum));
    // Unchanged camera and world: the cache answers even if the owner moved.
    D3DXMatrixTranslation(&links.ownerWorlds[nullptr], -3, 0, 0);
    EXPECT_FALSE(mesh->IsVisible(true));
    // Moved by -3, the quad spans x = -4 to -2 and satisfies x < -1. The cached answer above is
    // thus out of date until something asks for a new test.
    EXPECT_TRUE(mesh->IsVisible());  // the parameterless form recomputes
}

TEST_F(MeshRenderTest, OccluderVolumesHideMeshesBehindThem)
{
    RefPtr<Mesh> mesh = CentreQuad();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    Device()->SetTransform(D3DTS_WORLD, &identity);
    COccluderManager* manager = reinterpret_cast<COccluderManager*>(&links);  // only a key to the links
    EXPECT_FALSE(mesh->IsOccluded());  // no manager set
    mesh->SetOccluderManager(manager);
    EXPECT_FALSE(mesh->IsOccluded());  // no volumes
    // A volume holding z > 0.1 ... everything with all planes negative at the corners.
    D3DXPLANE hides[5] = {{0, 0, -1, 0.1f}, {-1, 0, 0, -5}, {1, 0, 0, -5}, {0, -1, 0, -5}, {0, 1, 0, -5}};
    // Differs from the hiding volume in one plane: -x + 5 is about 5 at the corners. One plane
    // with a positive value is enough for the volume not to hide the mesh.
    D3DXPLANE misses[5] = {{0, 0, -1, 0.1f}, {-1, 0, 0, 5}, {1, 0, 0, -5}, {0, -1, 0, -5}, {0, 1, 0, -5}};
    // Volumes lie one after another in a flat list, five planes each.
    links.volumes.assign(misses, misses + 5);
    mesh->UpdateOcclusion(Device());
    EXPECT_FALSE(mesh->IsOccluded());
    links.volumes.insert(links.volumes.end(), hides, hides + 5);
    // One hiding volume is enough, even behind one that misses. The added volume counts without
    // another call of UpdateOcclusion.
    EXPECT_TRUE(mesh->IsOccluded());
    links.occludable = false;
    // The hiding volume is still in the list, but a mesh that may not be occluded is reported as
    // visible all the same.
    EXPECT_FALSE(mesh->IsOccluded());
}

TEST_F(MeshRenderTest, APatternMeshDrawsWeldedNormalsOnlyUnderTheOmniTechnique)
{
    std::string omni = kSolidEffect;
    // The counts 14 and 17 are the lengths of the replaced texts and have to change with them. If
    // a text were not found, replace would throw.
    omni.replace(omni.find("MeshTest.Solid"), 14, "MeshTest.Omni");
    omni.replace(omni.find("<Name>Main</Name>"), 17, "<Name>OmniPass</Name>");
    ASSERT_TRUE(WriteTestFile("fx\\MeshTestOmni.xml", omni));
    links.ownerNames[FakeOwner(1)] = "Smooth";
    links.patterns = {"Smooth"};
    RefPtr<Mesh> mesh(new Mesh(MakeMessage(QuadVertices(1.0f, 0.5f), QuadIndices()), nullptr, FakeOwner(1), 0, false));
    // The owner's name matches a pattern, so the welded normals are in the buffer from the start,
    // before any material is set.
    EXPECT_TRUE(mesh->IsSmoothedInBuffer());
    Material material;
    material.SetEffectPattern("MeshTest\\.Solid");
    mesh->SetMaterial(&material);
    Draw(*mesh);
    // The first draw under another technique puts the ordinary vertices back into the buffer.
    EXPECT_FALSE(mesh->IsSmoothedInBuffer());
    material.SetEffectPattern("MeshTest\\.Omni");
    LogWatch log;
    TestCommon::CPixels pixels = Draw(*mesh);
    // No lights and no ambient effect: the per-light technique has no pass,
    // but the vertex set follows the technique all the same.
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_TRUE(mesh->IsSmoothedInBuffer()) << log.Text();
    EXPECT_TRUE(TestCommon::ColorNear(pixels.At(32, 32), 0x0000FF));
    material.SetEffectPattern("MeshTest\\.Solid");
    Draw(*mesh);
    // The change works in both directions and is made again at each draw that needs it.
    EXPECT_FALSE(mesh->IsSmoothedInBuffer());
}

TEST_F(MeshRenderTest, TheBonePaletteHoldsThreeColumnsPerSlot)
{
    struct SkinVertex
    {
        float x, y, z;
        float w[3];
        uint8_t idx[4];
        float nx, ny, nz;
        float u, v;
    };
    std::vector<SkinVertex> v(3, SkinVertex{0, 0, 0.5f, {1, 0, 0}, {1, 255, 255, 255}, 0, 0, 1, 0, 0});
    // The three vertices start out equal; moving two of them makes a triangle with area.
    v[1].x = 1;
    v[2].y = 1;
    ScenePack::Mesh message =
        MakeMessage(v, {0, 1, 2}, D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
    message.add_bone()->set_name("Arm");
    message.mutable_bone(0)->set_index(1);
    links.objects["Arm"] = FakeObject(1);
    D3DXMatrixTranslation(&links.objectPoses[FakeObject(1)], 0, 5, 0);
    // The bone's pose is at (0, 5, 0) and its present place at (1, 5, 0). The palette holds the
    // movement from one to the other, which is (1, 0, 0).
    D3DXMatrixTranslation(&links.objectWorlds[FakeObject(1)], 1, 5, 0);
    RefPtr<Mesh> mesh(new Mesh(message, nullptr, nullptr, 0, false));
    Material material;
    material.SetEffectPattern("MeshTest\\.Solid");
    mesh->SetMaterial(&material);
    // SetBoneMatrices binds nothing and returns the stream number unchanged while the material has
    // no technique, so the pass has to be there first.
    ASSERT_EQ(material.GetPassCount(), 1);
    mesh->SetSkinningEnabled(true);
    // The bone stream takes stream 2, and the result is the next free number.
    EXPECT_EQ(mesh->SetBoneMatrices(Device(), 2), 3u);
    const auto& palette = mesh->GetPalette();
    // The highest bone index is 1, so there are two slots of three vectors each. The fourth column
    // of such a matrix is always 0, 0, 0, 1 and is left out.
    ASSERT_EQ(palette.size(), 6u);
    // Slot 0 has no bone: identity. Slot 1 moves by (1, 0, 0): its first
    // column carries the translation in w.
    EXPECT_EQ(palette[0], D3DXVECTOR4(1, 0, 0, 0));
    EXPECT_EQ(palette[3], D3DXVECTOR4(1, 0, 0, 1));
    EXPECT_EQ(palette[4], D3DXVECTOR4(0, 1, 0, 0));
    EXPECT_EQ(palette[5], D3DXVECTOR4(0, 0, 1, 0));
    // Drawn with skinning on, the bone stream is bound on the next stream.
    Draw(*mesh);
    IDirect3DVertexBuffer9* bound = nullptr;
    UINT offset = 0, stride = 0;
    // Stream 0 holds the vertices and this pass reads no tangents, so the bones come next.
    // GetStreamSource adds a reference, which is why the buffer is released below.
    ASSERT_EQ(Device()->GetStreamSource(1, &bound, &offset, &stride), S_OK);
    EXPECT_EQ(stride, 16u);
    if (bound)
        bound->Release();
}

namespace
{
// Forwards everything; notes the primitive count of every indexed draw.
class CDrawRecorder : public CDeviceProxy
{
public:
    using CDeviceProxy::CDeviceProxy;
    std::vector<UINT> m_Draws;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT vertices,
                                                   UINT start, UINT count) override
    {
        m_Draws.push_back(count);
        return CDeviceProxy::DrawIndexedPrimitive(type, base, minIndex, vertices, start, count);
    }
};
}

TEST_F(MeshRenderTest, AShaderDrawAfterAFixedFunctionDrawWithAClipPlaneDrawsOneTriangleFirst)
{
    CRenderStateManager* states = CRenderStateManager::Instance();
    // The plane keeps z >= 0, so the quads at z = 0.5 are not cut and the primitive counts are
    // unaffected.
    const float plane[4] = {0, 0, 1, 0};
    states->SetClipPlane(0, plane);
    // The value is a bit mask; bit 0 switches on plane 0.
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    Material material;
    material.SetEffectPattern("MeshTest\\.Solid");
    RefPtr<Mesh> fixed = CentreQuad(), shaded = CentreQuad();
    fixed->EnableMaterial(false);
    shaded->SetMaterial(&material);
    CDrawRecorder recorder(Device());
    Device()->BeginScene();
    // The meshes are rendered through the recorder and not through Draw, which would pass the real
    // device and leave nothing to count.
    fixed->Render(&recorder);
    shaded->Render(&recorder);
    shaded->Render(&recorder);
    Device()->EndScene();
    // The first 2 is the fixed function quad. The shaded quad then draws a single triangle before
    // its own two; the third draw follows a shader draw and needs no extra one.
    EXPECT_EQ(recorder.m_Draws, (std::vector<UINT>{2, 1, 2, 2}));
    // The state manager is shared, so the clip plane is switched off again for the tests that
    // follow.
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
}

TEST_F(MeshRenderTest, CopiesIntoDeviceBuffersAndSliceOrder)
{
    RefPtr<Mesh> a = CentreQuad(), b = CentreQuad();
    // The mesh made first lies lower in the shared buffer. The comparison is true only for the
    // lower offset in front, which makes it fit for sorting meshes by their place in the buffer.
    EXPECT_TRUE(Mesh::CompareVertexBufferOffsets(a.get(), b.get()));
    EXPECT_FALSE(Mesh::CompareVertexBufferOffsets(b.get(), a.get()));
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(Device()->CreateVertexBuffer(4 * 32, 0, kPNTFormat, D3DPOOL_MANAGED, &vb, nullptr), S_OK);
    EXPECT_EQ(a->CopyToVertexBuffer(vb), S_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), S_OK);
    // The copy has to match the mesh's own data from the first byte of the target, wherever its
    // slice lies in the pool.
    EXPECT_EQ(0, std::memcmp(data, a->GetVertices().data(), 4 * 32));
    vb->Unlock();
    vb->Release();
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(Device()->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), S_OK);
    EXPECT_EQ(a->CopyToIndexBuffer(ib), S_OK);
    ASSERT_EQ(ib->Lock(0, 0, &data, D3DLOCK_READONLY), S_OK);
    EXPECT_EQ(0, std::memcmp(data, a->GetIndices().data(), 12));
    ib->Unlock();
    ib->Release();
    EXPECT_NE(a->GetVertexBuffer(), nullptr);
}

TEST_F(MeshRenderTest, PreparingTangentFramesAsksTheMaterial)
{
    Material solid, tangent;
    solid.SetEffectPattern("MeshTest\\.Solid");
    tangent.SetEffectPattern("MeshTest\\.Tangent");
    RefPtr<Mesh> a = CentreQuad(), b = CentreQuad();
    a->SetMaterial(&solid);
    b->SetMaterial(&tangent);
    // Nothing is drawn here. The material decides whether the stream is built, so tangents can be
    // prepared ahead of the first draw without building them for passes that do not read them.
    a->PrepareTangentFrames();
    b->PrepareTangentFrames();
    EXPECT_FALSE(a->GetTangentSlice(false));
    EXPECT_TRUE(b->GetTangentSlice(false));
}
