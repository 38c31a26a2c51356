// Materials made from scene-pack records: colours and flags, metadata, and
// the filling of the map slots in record order.

#include "MaterialTestSupport.h"

#include "Scene.pb.h"

#include <d3dx9.h>

#include <map>
#include <utility>

using namespace MaterialTesting;

namespace
{
// Textures kept by (key name, map id), released at the end.
class TestCache : public Map::CTextureCache
{
public:
    // The device is borrowed: no reference is taken here and none is released.
    explicit TestCache(IDirect3DDevice9* device) : m_pDevice(device) {}
    ~TestCache() override
    {
        // Adding a texture takes no extra reference, so this releases the one handed over with it.
        for (auto& [key, texture] : m_Textures)
            texture->Release();
    }
    IDirect3DTexture9* FindCachedTexture(const std::string& name, int mapId) override
    {
        // The map id is part of the key, so one image used for two kinds of map has two entries.
        // The texture is returned without an added reference.
        auto found = m_Textures.find({name, mapId});
        return found == m_Textures.end() ? nullptr : found->second;
    }
    void AddCachedTexture(const std::string& name, int mapId, IDirect3DTexture9* texture) override
    {
        m_Textures[{name, mapId}] = texture;
    }
    IDirect3DDevice9* GetDevice() override { return m_pDevice; }

private:
    IDirect3DDevice9* m_pDevice;
    std::map<std::pair<std::string, int>, IDirect3DTexture9*> m_Textures;
};

void SetColour(ScenePack::Color* c, float r, float g, float b, float a)
{
    c->set_r(r);
    c->set_g(g);
    c->set_b(b);
    c->set_a(a);
}

// Tests edit the record and then call Load, which builds a material from its current state. A
// record can be changed and loaded again within one test.
class RecordTest : public MaterialFixture
{
protected:
    void SetUp() override
    {
        MaterialFixture::SetUp();
        // With no maps listed, this effect fits whatever map set a record produces, so tests about
        // slots still get a usable effect.
        Write("a.xml", EffectXml("BasicAny", {}, TechniqueXml("T", {PassXml()})));
        m_pCache = std::make_unique<TestCache>(m_Device.GetDevice());
        AddImage("red.bmp", 0xFFFF0000);
        AddImage("grey.bmp", 0xFF808080);
        m_Record.set_name("FromPack");
        SetColour(m_Record.mutable_diffuse(), 0.5f, 0.25f, 0.125f, 1.0f);
        SetColour(m_Record.mutable_ambient(), 0.1f, 0.2f, 0.3f, 0.4f);
        SetColour(m_Record.mutable_specular(), 1.0f, 1.0f, 1.0f, 1.0f);
        SetColour(m_Record.mutable_emissive(), 0.0f, 0.0f, 0.0f, 0.0f);
        m_Record.set_power(12.0f);
        m_Record.set_twosided(false);
    }
    void TearDown() override
    {
        // Materials go first because they use the textures, then the cache releases those, and
        // both happen before the base class tears down.
        m_Materials.clear();
        m_pCache.reset();
        MaterialFixture::TearDown();
    }

    // A 4x4 BMP of one colour, in the pack's image table.
    void AddImage(const std::string& name, D3DCOLOR colour)
    {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(S_OK, m_Device.GetDevice()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                                           &texture, nullptr));
        D3DLOCKED_RECT locked;
        ASSERT_EQ(S_OK, texture->LockRect(0, &locked, nullptr, 0));
        // Pitch is in bytes and may exceed the 16 bytes of four pixels, so each row is reached
        // through a byte pointer before the cast to DWORD.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = colour;
        texture->UnlockRect(0);
        ID3DXBuffer* buffer = nullptr;
        ASSERT_EQ(S_OK, D3DXSaveTextureToFileInMemory(&buffer, D3DXIFF_BMP, texture, nullptr));
        auto image = std::make_unique<ScenePack::TextureImage>();
        image->set_name(name);
        // The record copies the bytes, so the buffer can be released right after.
        image->set_data(buffer->GetBufferPointer(), buffer->GetBufferSize());
        buffer->Release();
        texture->Release();
        // The table holds a plain pointer and m_Images owns the image. The pointer is taken before
        // the move, which leaves the image itself in place.
        m_Table[name] = image.get();
        m_Images.push_back(std::move(image));
    }
    void AddMap(const std::string& type, const std::string& texture, int addressModes = 0)
    {
        // Entries are appended, so the order of the calls is the order in which the material fills
        // its slots. The texture name need not exist in the table.
        ScenePack::TextureMap* map = m_Record.add_texturemap();
        map->set_typename_(type);
        map->set_texcoordchannel(0);
        map->set_addressmodes(addressModes);
        map->add_texture(texture);
    }
    Material* Load()
    {
        // The result is dropped; the call is made for its effect, ahead of the constructor.
        Manager();
        return Adopt(new Material(m_Record, m_Table, *m_pCache));
    }

    ScenePack::Material m_Record;
    TextureTable m_Table;
    std::vector<std::unique_ptr<ScenePack::TextureImage>> m_Images;
    std::unique_ptr<TestCache> m_pCache;
};

TEST_F(RecordTest, ColoursFlagsAndMetadataComeFromTheRecord)
{
    m_Record.set_alpharef(100);
    // An index without a mode, so the metadata is kept but no mix effect is chosen.
    m_Record.set_metadata("{\"diffuseMixIndex\": 1}");
    Material* material = Load();
    EXPECT_EQ("FromPack", material->GetName());
    const D3DMATERIAL9& m = material->GetD3DMaterial();
    EXPECT_FLOAT_EQ(0.25f, m.Diffuse.g);
    EXPECT_FLOAT_EQ(0.4f, m.Ambient.a);
    EXPECT_FLOAT_EQ(12.0f, m.Power);
    EXPECT_EQ(100, material->GetAlphaReference());
    EXPECT_FALSE(material->IsTwoSided());
    // Loading compiles nothing; the material stays dirty until the pass below is applied.
    EXPECT_TRUE(material->IsDirty());
    EXPECT_EQ(1, material->GetMetadata()["diffuseMixIndex"].get<int>());
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    // The record is not two-sided, so the pass must cull counter-clockwise faces.
    EXPECT_EQ(static_cast<DWORD>(D3DCULL_CCW), CRenderStateManager::Instance()->GetRenderState(D3DRS_CULLMODE));
}

TEST_F(RecordTest, MetadataThatIsNotJsonIsLoggedAndIgnored)
{
    // The text stops before the value, so parsing fails. The material must still load, with null
    // metadata and one usable pass.
    m_Record.set_metadata("{\"diffuseMixMode\": ");
    LogWatch log;
    Material* material = Load();
    EXPECT_TRUE(material->GetMetadata().is_null());
    EXPECT_EQ(1, log.Count("Error: invalid metadata in material FromPack\n"));
    EXPECT_EQ(1, material->GetPassCount());
}

TEST_F(RecordTest, AlphaBeforeDiffuseStaysAnAlphaMap)
{
    AddMap("Alpha", "grey.bmp");
    // The 2 is the combine bit, which acts on an alpha entry that comes later. Here the alpha map
    // is already filled, so both maps stay apart.
    AddMap("Diffuse", "red.bmp", 2);
    Material* material = Load();
    EXPECT_TRUE(material->IsMapPresent(kMapAlpha));
    EXPECT_TRUE(material->IsMapPresent(kMapDiffuse));
    EXPECT_FALSE(material->IsMapPresent(kMapDiffuseAlpha));
    EXPECT_EQ(1u, material->GetAlphaMap()->GetTextureCount());
}

TEST_F(RecordTest, DiffuseWithTheCombineBitThenAlphaMakesADiffuseAlphaMap)
{
    AddMap("Diffuse", "red.bmp", 2);
    AddMap("Alpha", "grey.bmp");
    Material* material = Load();
    EXPECT_FALSE(material->IsMapPresent(kMapDiffuse));
    EXPECT_FALSE(material->IsMapPresent(kMapAlpha));
    EXPECT_TRUE(material->IsMapPresent(kMapDiffuseAlpha));
    // True although the plain alpha slot is empty, since the combined map counts as well.
    EXPECT_TRUE(material->HasAlphaMap());
    EXPECT_EQ(1u, material->GetDiffuseAlphaMap()->GetTextureCount());
    // The diffuse map keeps its texture even though it is no longer reported as present; the alpha
    // texture went to the combined map.
    EXPECT_EQ(1u, material->GetDiffuseMap()->GetTextureCount());

    // Without the bit the alpha texture stays apart.
    m_Record.mutable_texturemap(0)->set_addressmodes(0);
    Material* apart = Load();
    EXPECT_TRUE(apart->IsMapPresent(kMapDiffuse));
    EXPECT_TRUE(apart->IsMapPresent(kMapAlpha));
}

TEST_F(RecordTest, SpecularAndProjectionEntriesAreLoggedAndSkipped)
{
    // Specular and Projection are refused just like the made-up Glow, and the Light entry after
    // them shows that loading goes on past a refused one.
    AddMap("Specular", "red.bmp");
    AddMap("Projection", "red.bmp");
    AddMap("Glow", "red.bmp");
    AddMap("Light", "grey.bmp");
    LogWatch log;
    Material* material = Load();
    EXPECT_EQ(1, log.Count("ERROR: material FromPack, unknown map id Specular\n"));
    EXPECT_EQ(1, log.Count("ERROR: material FromPack, unknown map id Projection\n"));
    EXPECT_EQ(1, log.Count("ERROR: material FromPack, unknown map id Glow\n"));
    EXPECT_EQ(1u << kMapLight, material->GetMapMask());
    EXPECT_EQ(0u, material->GetSpecularMap()->GetTextureCount());
}

TEST_F(RecordTest, DisabledKindsAndMissingImagesLeaveSlotsEmpty)
{
    // This image exists, so only the switched-off kind can leave the bump slot empty, while the
    // Diffuse2 entry fails for lack of an image.
    AddMap("Bump", "red.bmp");
    AddMap("Diffuse2", "missing.bmp");
    SetMapKindEnabled(kMapBump, false);
    Material* material = Load();
    // Turned on again before the checks, so a failing one cannot leave the kind off for later
    // tests. The slot stays empty, so the switch counts at load time.
    SetMapKindEnabled(kMapBump, true);
    EXPECT_FALSE(material->IsMapPresent(kMapBump));
    EXPECT_EQ(0u, material->GetBumpMap()->GetTextureCount());
    EXPECT_FALSE(material->IsMapPresent(kMapDiffuse2));
}

TEST_F(RecordTest, SamplerVariablesReceiveTheMapValues)
{
    // The pass uses the map's texture, address mode and matrix, so each of the variables checked
    // below is declared by the effect.
    Write("b.xml", EffectXml("BasicSampled", {"Diffuse"},
                             TechniqueXml("T", {PassXml(TextureStage("Diffuse") +
                                                  State("TextureFactor", "Variable:DiffuseAddressU") +
                                                  Constant("Matrix", "DiffuseTransformMatrix"))})));
    // 8 + 16 = 24, which leaves the combine bit 2 clear, so the map stays a plain diffuse map.
    AddMap("Diffuse", "red.bmp", (2 << 2) | (1 << 4));
    Material* material = Load();
    // The default pattern would also match BasicAny, which uses none of these variables.
    material->SetEffectPattern("BasicSampled");
    ASSERT_EQ(S_OK, material->ApplyPass(m_Device.GetDevice(), 0));
    Technique* technique = material->GetTechnique();
    ASSERT_NE(nullptr, technique);
    EXPECT_EQ(material->GetDiffuseMap()->GetCurrentTexture(), Variable(technique, "Diffuse")->GetTexture());
    // Two null pointers would pass the comparison above, so this makes sure that there is a
    // texture.
    EXPECT_NE(nullptr, Variable(technique, "Diffuse")->GetTexture());
    EXPECT_EQ(static_cast<DWORD>(D3DTADDRESS_CLAMP), Variable(technique, "DiffuseAddressU")->GetDword());
    EXPECT_EQ(TVMatrix, Variable(technique, "DiffuseTransformMatrix")->GetType());
    IDirect3DBaseTexture9* bound = nullptr;
    m_Device.GetDevice()->GetTexture(0, &bound);
    EXPECT_EQ(material->GetDiffuseMap()->GetCurrentTexture(), bound);
    // GetTexture adds a reference to what it returns. The pointer may be null here, because a
    // failed EXPECT does not end the test.
    if (bound)
        bound->Release();
}
}  // namespace
