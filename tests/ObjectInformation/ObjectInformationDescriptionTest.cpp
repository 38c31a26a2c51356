// The description of the selected object: its lines on the debug console,
// the vertex-format and colour texts, malformed metadata, and the text
// batch drawn on a real device.

#include "ObjectInformationFixture.h"

#include <nlohmann/json.hpp>

#include "Engine/Camera.h"
#include "Engine/DebugInfo.h"
#include "Engine/Log.h"
#include "Engine/Material.h"
#include "Scene.pb.h"

using namespace ObjInfoTest;

namespace
{
// Each test builds a quad, attaches a material or none, and passes it to Describe, which selects
// it on the shared overlay and returns what one DrawInformation printed. The same call fills the
// overlay's own lines and text batch, so tests compare those afterwards or draw them on the
// device. Line order matters: the bracket opened on the mesh line is closed by the metadata line,
// or by a lone "]" when there is no metadata. The overlay, the debug console and the log outlive a
// test, so the tests reset them or read just what was added.
class ObjectInformationDescription : public OverlayFixture
{
protected:
    // The colours are picked to print exactly with two decimals, as in "D 1.00 0.50 0.25 1.00".
    // The material is not attached to anything here; a test that wants it calls SetMaterial on its
    // mesh.
    void SetUp() override
    {
        OverlayFixture::SetUp();
        m_Material.SetName("Brass");
        D3DMATERIAL9 colours = {};
        colours.Diffuse = {1.0f, 0.5f, 0.25f, 1.0f};
        colours.Ambient = {0.1f, 0.2f, 0.3f, 0.4f};
        colours.Specular = {0.0f, 0.0f, 0.0f, 0.0f};
        m_Material.SetD3DMaterial(colours);
    }

    // The console lines of one DrawInformation of the object, which also
    // fills the overlay's own lines.
    std::vector<std::string> Describe(GeomObject* object)
    {
        CDebugInfo* debug = CDebugInfo::Instance();
        // Lines left on the shared console by earlier code would otherwise be returned as part of
        // this description.
        debug->Reset();
        Overlay()->SetSelected(object);
        Overlay()->DrawInformation();
        // Copied before the second Reset empties the console. The object stays selected on return,
        // so the overlay's lines and batch can still be inspected.
        std::vector<std::string> lines(debug->GetConsoleLines().begin(), debug->GetConsoleLines().end());
        debug->Reset();
        return lines;
    }

    // As a fixture member it outlives the objects that are local to a test body and point at it.
    Material m_Material;
};

// A texture cache that stores nothing: lookups miss, and a texture handed over for storing has its
// reference released at once. It lets a Material be built from a record without keeping textures
// between tests.
class NoCache : public Map::CTextureCache
{
public:
    IDirect3DTexture9* FindCachedTexture(const std::string&, int) override { return nullptr; }
    void AddCachedTexture(const std::string&, int, IDirect3DTexture9* texture) override
    {
        if (texture)
            texture->Release();
    }
    IDirect3DDevice9* GetDevice() override { return CRenderStateManager::Instance()->GetDevice(); }
};

// A one-triangle mesh of the given vertex format, all zeros.
RefPtr<Mesh> MakeMesh(DWORD format)
{
    // The vertex data must match the format's stride: position, normal and one 2-float texture
    // coordinate make 12 + 12 + 8 = 32 bytes, so 96 bytes for three vertices.
    ScenePack::Mesh message;
    message.set_materialname("No such material");
    message.set_vertexformat(format);
    message.set_numvertices(3);
    message.set_vertices(std::string(D3DXGetFVFVertexSize(format) * 3, '\0'));
    message.set_numindices(3);
    const uint16_t indices[3] = {0, 1, 2};
    // The length is passed explicitly because the index bytes contain zeros; read as a C string,
    // the data would end at the first byte.
    message.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    return RefPtr<Mesh>(new Mesh(message, nullptr, nullptr, 0, false));
}
}  // namespace

TEST_F(ObjectInformationDescription, PrintsTheObjectAndEachMeshWithItsMaterial)
{
    auto holder = std::make_unique<Object>("Holder");
    auto object = MakeQuad("Described", 0.0f);
    holder->AddChild(object.get());
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 3.0f, 0.0f, 0.0f);
    object->SetWorldMatrix(world);
    // 5 from the object whether or not the camera exchanges Y and Z.
    Camera camera("Watcher");
    // The offset from (3, 0, 0) is (0, 3, 4), or (0, 4, 3) with the axes exchanged, and both have
    // length 5.
    D3DXMatrixTranslation(&world, 3.0f, 3.0f, 4.0f);
    camera.SetWorldMatrix(world);
    Overlay()->SetCamera(&camera);
    EXPECT_EQ(&camera, Overlay()->GetCamera());
    Overlay()->SetCamera(nullptr);  // ignored
    EXPECT_EQ(&camera, Overlay()->GetCamera());
    EXPECT_EQ(camera.GetView(), Overlay()->GetCameraView());
    EXPECT_EQ(camera.GetProjection(), Overlay()->GetCameraProjection());

    // Map ids 0, 5 and 6 have the letters D, A and L, which gives "maps: D A L" in the mesh line.
    for (int id : {0, 5, 6})
        m_Material.SetMapPresent(id, true);
    m_Material.SetMetadata(nlohmann::json::parse(R"({"diffuseMixMode": "SCREEN"})"));
    object->GetMesh(0)->SetMaterial(&m_Material);

    const std::vector<std::string> expected = {
        "Object: Described",
        "Position: 3.000000, 0.000000, 0.000000",
        "Animation time: 0.000000",
        "Distance from camera: 5.000000",
        "Parent: Holder",
        "Visible: true",
        "Mesh 0: [faces: 2   vertices: 4   material: Brass   maps: D A L",
        "   effect: " + m_Material.GetEffectName(),
        "   format: S: POSITION NORMAL COLOR0 \n",
        "   material props: (D 1.00 0.50 0.25 1.00, A 0.10 0.20 0.30 0.40, S 0.00 0.00 0.00 0.00)",
        R"(   metadata: {"diffuseMixMode":"SCREEN"}])",
    };
    EXPECT_EQ(expected, Describe(object.get()));
    // The batch holds the same lines without line ends.
    ASSERT_EQ(expected.size(), Overlay()->GetLines().size());
    // Index 8 is the format line, the one expected console line that ends in a line feed; the size
    // check above keeps the index in range.
    EXPECT_EQ("   format: S: POSITION NORMAL COLOR0 ", Overlay()->GetLines()[8]);
    EXPECT_EQ(expected.size(), Overlay()->GetTextBatch().GetEntries().size());
}

TEST_F(ObjectInformationDescription, WithoutMaterialCameraOrParentThoseLinesAreLeftOut)
{
    auto object = MakeQuad("Bare", 0.0f);
    object->GetMesh(0)->SetMaterial(nullptr);
    object->SetVisible(false, false);
    // The camera of the earlier test is gone, but the overlay measures from
    // its copy of the position: only the lines after it are checked here.
    const std::vector<std::string> lines = Describe(object.get());
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ("Object: Bare", lines[0]);
    EXPECT_EQ("Animation time: 0.000000", lines[2]);
    // Taken from the end, so the check holds whether or not a distance line is printed before
    // these four. With no material there are no effect, property or metadata lines, and the
    // bracket closes on its own.
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    const std::vector<std::string> expected = {
        "Visible: false",
        "Mesh 0: [faces: 2   vertices: 4",
        "   format: S: POSITION NORMAL COLOR0 \n",
        "]",
    };
    EXPECT_EQ(expected, tail);
    for (const std::string& line : lines)
        EXPECT_NE(0u, line.rfind("Parent:", 0)) << line;
}

// The overlay is one shared instance that may still hold the previous test's text, so this also
// checks that describing an empty selection leaves no old lines or batch entries.
TEST_F(ObjectInformationDescription, NothingSelectedPrintsNothing)
{
    CDebugInfo* debug = CDebugInfo::Instance();
    debug->Reset();
    Overlay()->SetSelected(nullptr);
    Overlay()->DrawInformation();
    EXPECT_FALSE(debug->HasConsoleLines());
    EXPECT_TRUE(Overlay()->GetLines().empty());
    EXPECT_TRUE(Overlay()->GetTextBatch().GetEntries().empty());
}

TEST_F(ObjectInformationDescription, MetadataThatIsNotUtf8IsLoggedAndShownReplaced)
{
    auto object = MakeQuad("Odd", 0.0f);
    // The byte 0xFF cannot occur in UTF-8. The json value stores it unchecked, and the problem
    // shows when the value is turned into text.
    m_Material.SetMetadata(nlohmann::json{{"note", std::string("bad \xff byte")}});
    object->GetMesh(0)->SetMaterial(&m_Material);
    // The log keeps earlier messages, so the search below starts at this length and sees just what
    // Describe added.
    const size_t logBefore = g_Log.GetText().size();
    const std::vector<std::string> lines = Describe(object.get());
    ASSERT_FALSE(lines.empty());
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, standing in for the one bad
    // byte; the rest of the text is kept.
    EXPECT_EQ("   metadata: {\"note\":\"bad \xEF\xBF\xBD byte\"}]", lines.back());
    const std::string logged = g_Log.GetText().substr(logBefore);
    EXPECT_NE(std::string::npos, logged.find("ObjectInformationOverlay: malformed metadata in material Brass"))
        << logged;
}

TEST_F(ObjectInformationDescription, MetadataTextThatDoesNotParseGivesNoMetadataLine)
{
    ScenePack::Material record;
    record.set_name("Broken");
    // The text stops after the colon, so parsing fails inside the Material constructor. The
    // message is therefore expected before anything is described.
    record.set_metadata("{\"diffuseMixMode\": ");
    TextureImageTable images;
    NoCache cache;
    const size_t logBefore = g_Log.GetText().size();
    Material material(record, images, cache);
    EXPECT_NE(std::string::npos, g_Log.GetText().substr(logBefore).find("invalid metadata in material Broken"));

    auto object = MakeQuad("Plain", 0.0f);
    object->GetMesh(0)->SetMaterial(&material);
    const std::vector<std::string> lines = Describe(object.get());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("]", lines.back());
    // The line before the lone bracket must be the material properties: the broken metadata costs
    // its own line but not the rest of the material's description.
    EXPECT_EQ(0u, lines[lines.size() - 2].rfind("   material props: ", 0)) << lines[lines.size() - 2];
}

TEST(ObjectInformationText, VertexFormatsAndColours)
{
    struct Case
    {
        DWORD format;
        const char* text;
    };
    // The number in parentheses is the count of floats in a texture coordinate set. A set without
    // a size flag has 2, so three sets with a size of 4 for set 2 read (2), (2), (4).
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, "S: POSITION NORMAL TEXCOORD0(2) "},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) |
             D3DFVF_TEXCOORDSIZE1(1),
         "S: POSITION COLOR0 COLOR1 TEXCOORD0(3) TEXCOORD1(1) "},
        {D3DFVF_XYZ | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE4(2), "S: POSITION TEXCOORD0(2) TEXCOORD1(2) TEXCOORD2(4) "},
        {D3DFVF_XYZ, "S: POSITION "},
    };
    for (const Case& c : cases)
    {
        RefPtr<Mesh> mesh = MakeMesh(c.format);
        ASSERT_EQ(c.format, mesh->GetVertexFormat());
        EXPECT_EQ(c.text, DescribeVertexFormat(mesh.get())) << std::hex << c.format;
    }
    // A null mesh is accepted and gives the bare prefix.
    EXPECT_EQ("S: ", DescribeVertexFormat(nullptr));

    // 0.125 lies exactly between 0.12 and 0.13, and the expected text takes the even digit. The
    // next case shows that values outside 0 to 1 are printed unclamped.
    EXPECT_EQ("0.00 1.00 0.50 0.12", FormatColor(D3DCOLORVALUE{0.0f, 1.0f, 0.5f, 0.125f}));
    EXPECT_EQ("-1.00 2.50 0.00 1.00", FormatColor(D3DCOLORVALUE{-1.0f, 2.5f, 0.0f, 1.0f}));

    // Indexed by map id; ids 0 to 2 share the letter D. Ids just outside the table, 11 and -1,
    // must give an empty string rather than null.
    const char* const letters[] = {"D", "D", "D", "B", "E", "A", "L", "Da", "Ea", "P", "S"};
    for (int id = 0; id < 11; ++id)
        EXPECT_STREQ(letters[id], GetMapLetter(id));
    EXPECT_STREQ("", GetMapLetter(11));
    EXPECT_STREQ("", GetMapLetter(-1));
}

// The description drawn through the overlay's own font and batch: white
// text at the top left, nothing once the selection is gone.
TEST_F(ObjectInformationDescription, DrawsTheDescriptionAtTheTopLeft)
{
    ASSERT_NE(nullptr, Overlay()->GetFont().GetTexture()) << "NewFont.fnt did not load";
    auto object = MakeQuad("Shown", 0.0f);
    object->GetMesh(0)->SetMaterial(nullptr);

    // Clears to black and draws just the overlay, not the quad, so bright pixels in the result
    // come from the text.
    auto draw = [&]() {
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.0f, 0);
        Device()->BeginScene();
        Overlay()->Draw();
        Device()->EndScene();
        TestCommon::CPixels pixels;
        EXPECT_EQ(S_OK, TestCommon::ReadBackBuffer(Device(), pixels));
        return pixels;
    };
    // Counts pixels in a rectangle whose right and bottom edges are excluded. Red, green and blue
    // must each exceed 128, so a strongly coloured but not whitish pixel does not count.
    auto bright = [](const TestCommon::CPixels& pixels, UINT x0, UINT y0, UINT x1, UINT y1) {
        size_t count = 0;
        for (UINT y = y0; y < y1; ++y)
            for (UINT x = x0; x < x1; ++x)
            {
                const uint32_t p = pixels.At(x, y);
                if (((p >> 16) & 0xff) > 128 && ((p >> 8) & 0xff) > 128 && (p & 0xff) > 128)
                    ++count;
            }
        return count;
    };

    // Called for its side effect: it fills the text batch that draw() puts on screen.
    Describe(object.get());
    const int lineHeight = Overlay()->GetFont().GetLineHeight();
    ASSERT_GT(lineHeight, 0);
    TestCommon::CPixels pixels = draw();
    // Line by line from the top left, white; nothing left of the text or
    // above it.
    const UINT top = static_cast<UINT>(ObjectInformationOverlay::kTextY);
    const UINT step = static_cast<UINT>(lineHeight);
    // Stops early if a line would reach below the 256-pixel target, where At would be asked for
    // rows outside the image.
    for (UINT line = 0; line < 3 && top + (line + 1) * step <= kSize; ++line)
        EXPECT_GT(bright(pixels, 8, top + line * step, kSize, top + (line + 1) * step), 20u) << "line " << line;
    EXPECT_EQ(0u, bright(pixels, 0, 0, 6, kSize));
    EXPECT_EQ(0u, bright(pixels, 0, 0, kSize, 6));

    Overlay()->SetSelected(nullptr);
    // Describes the empty selection before drawing, so the batch no longer holds the old text.
    Overlay()->DrawInformation();
    pixels = draw();
    EXPECT_EQ(0u, bright(pixels, 0, 0, kSize, kSize));
}
