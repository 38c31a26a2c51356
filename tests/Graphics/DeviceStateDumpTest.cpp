/*
 * Tests the folder of text and bitmap files that DumpRenderInformation writes, and the
 * DeviceStateText functions that turn state numbers into words. Most cases set states through the
 * manager or bind resources on the suite's device, run a dump into a folder named after the test,
 * then read the files back and compare whole lines or check which files exist. Expected strings
 * are exact, so a change in spelling, line order or number format shows up here. Changed render
 * and stage states are largely put back by hand at the end of a test body, while textures are
 * unbound and released in TearDown.
 */
#include "Engine/DeviceStateDump.h"
#include "Engine/RenderStateManager.h"

#include "DeviceSuite.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
CRenderStateManager* Manager()
{
    return CRenderStateManager::Instance();
}

// A file that can't be opened gives an empty vector, so the size checks in the tests also catch a
// missing file. A final newline adds no extra entry, so the counts equal the lines written.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        // Drops a carriage return left at the end, so the expected strings need no line-ending
        // variants.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// True for a folder as well as a file; the test without a device relies on that.
bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Matches the entire line, so "SrcBlend = " is found only when nothing follows the sign, not when
// the line reads "SrcBlend = One".
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

// Handles a flat folder only: subfolders are not entered, and RemoveDirectoryA fails while
// anything remains inside. A folder that doesn't exist is simply left alone.
void RemoveFolder(const std::string& folder)
{
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE)
    {
        do
        {
            // The entries "." and ".." carry the directory attribute, so this test skips them too.
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileA((folder + "\\" + data.cFileName).c_str());
        } while (FindNextFileA(find, &data));
        // The search handle must be closed before the folder is removed, because an open one can
        // keep the directory in place.
        FindClose(find);
    }
    RemoveDirectoryA(folder.c_str());
}

// Float-valued states are passed as a DWORD holding the float's bit pattern. Bits(1.0f) is
// 0x3f800000, whereas an ordinary conversion would give 1.
DWORD Bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof(d));
    return d;
}

// Gives each test its own dump folder and keeps the textures it creates until TearDown. The folder
// is cleared before a test, not after it, so the output stays on disk for inspection.
class DeviceStateDumpTest : public CDeviceSuite<32, 32>
{
protected:
    void SetUp() override
    {
        CDeviceSuite::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so the failure has
        // to be checked here before going on.
        if (HasFatalFailure())
            return;
        m_strFolder = std::string("Dump_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Leftovers from an earlier run would let the checks for existing files pass wrongly and
        // make the checks for absent files fail.
        RemoveFolder(m_strFolder);
    }
    void TearDown() override
    {
        // Unbinds all eight stages first, so the device lets go of its references before the
        // fixture gives up its own.
        for (DWORD stage = 0; stage < 8; ++stage)
            Device()->SetTexture(stage, nullptr);
        for (IDirect3DBaseTexture9* t : m_Textures)
            t->Release();
    }
    // The fixture owns the returned reference, so a test must not release it. One texture may be
    // bound to several stages, as it is still listed and released once.
    IDirect3DTexture9* Texture(UINT levels)
    {
        IDirect3DTexture9* t = nullptr;
        Device()->CreateTexture(8, 8, levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        m_Textures.push_back(t);
        return t;
    }
    std::string File(const char* name) const { return m_strFolder + "\\" + name; }

    std::string m_strFolder;
    std::vector<IDirect3DBaseTexture9*> m_Textures;
};
}

TEST_F(DeviceStateDumpTest, WritesStatesMatricesMaterialAndShaders)
{
    Manager()->SetRenderState(D3DRS_ZENABLE, D3DZB_USEW);
    Manager()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // DepthBias and FogEnd get the same bits on purpose: the dump prints the first as 0x3f800000
    // and the second as 1.000000.
    Manager()->SetRenderState(D3DRS_DEPTHBIAS, Bits(1.0f));
    Manager()->SetRenderState(D3DRS_FOGEND, Bits(1.0f));
    // An argument combined with a modifier flag has no single name, so its line is expected to end
    // after the sign. The same goes for the combined transform flags on stage 2.
    Manager()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
    Manager()->SetTextureStageState(2, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2 | D3DTTFF_PROJECTED);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1.0f, 2.0f, 3.0f);
    Manager()->SetTransform(D3DTS_WORLD, &world);
    D3DMATERIAL9 material = {};
    material.Diffuse = {0.5f, 0.25f, 1.0f, 1.0f};
    material.Power = 8.0f;
    Device()->SetMaterial(&material);

    DumpRenderInformation(m_strFolder);

    std::vector<std::string> states = ReadLines(File("RenderStates.txt"));
    // Fatal on a mismatch, since the lines below index into the vector.
    ASSERT_EQ(69u, states.size());
    EXPECT_EQ("ZEnable = True", states[0]);
    EXPECT_EQ("BlendOp = Add", states[68]);
    for (const char* line : {"SrcBlend = SrcAlpha", "DestBlend = Zero", "DepthBias = 0x3f800000", "FogEnd = 1.000000",
                             "FillMode = Solid", "CullMode = Back", "ZFunc = LessEqual", "MustisampleMask = 0xffffffff",
                             "MultisampleAntialias = True", "Wrap7 = 0x00000000", "VertexBlend = Disable",
                             "DiffuseMaterialSource = Diffuse", "StencilFail = Keep", "FogTableMode = None"})
        EXPECT_TRUE(Contains(states, line)) << line;

    std::vector<std::string> stages = ReadLines(File("TextureStageStates.txt"));
    // Each stage takes 18 lines, a heading plus 17 states, so stage 2 starts at 2 * 18 = 36 and
    // its fourteenth state is at 36 + 14.
    ASSERT_EQ(8u * 18, stages.size());
    EXPECT_EQ("Stage: 0", stages[0]);
    EXPECT_EQ("\tColorOp = Modulate", stages[1]);
    EXPECT_EQ("\tColorArg1 = ", stages[2]);
    EXPECT_EQ("\tTexcoordIndex = 0x00000000", stages[11]);
    EXPECT_EQ("\tBumpenvMat00 = 0.000000", stages[7]);
    EXPECT_EQ("Stage: 2", stages[36]);
    EXPECT_EQ("\tTextureTransformFlags = ", stages[36 + 14]);
    EXPECT_EQ("\tColorOp = Disable", stages[37]);

    std::vector<std::string> matrices = ReadLines(File("Matrices.txt"));
    // Eleven matrices of five lines each, a name and four rows: world, view, projection and eight
    // texture matrices. Texture07 therefore starts at 15 + 7 * 5 = 50.
    ASSERT_EQ(11u * 5, matrices.size());
    EXPECT_EQ("World:", matrices[0]);
    EXPECT_EQ("1.000000 0.000000 0.000000 0.000000 ", matrices[1]);
    EXPECT_EQ("1.000000 2.000000 3.000000 1.000000 ", matrices[4]);
    EXPECT_EQ("View:", matrices[5]);
    EXPECT_EQ("Projections:", matrices[10]);
    EXPECT_EQ("Texture00:", matrices[15]);
    EXPECT_EQ("Texture07:", matrices[50]);

    std::vector<std::string> lines = ReadLines(File("Material.txt"));
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("Ambient: R:0.000000 G:0.000000 B:0.000000 A:0.000000", lines[0]);
    EXPECT_EQ("Diffuse: R:0.500000 G:0.250000 B:1.000000 A:1.000000", lines[1]);
    EXPECT_EQ("Power: 8.000000", lines[4]);

    lines = ReadLines(File("Shaders.txt"));
    ASSERT_EQ(2u, lines.size());
    // A find result of 0 means the line begins with this text; the rest of the line is left
    // unchecked.
    EXPECT_EQ(0u, lines[0].find("VertexShader: 0x"));
    EXPECT_EQ(0u, lines[1].find("PixelShader: 0x"));
    EXPECT_FALSE(Exists(File("Texture_0_0.bmp")));

    Manager()->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    Manager()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    Manager()->SetRenderState(D3DRS_DEPTHBIAS, 0);
    Manager()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Manager()->SetTextureStageState(2, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
}

// 42 is not a D3DBLEND value. The line must still appear with its name and sign, so the file keeps
// its line count.
TEST_F(DeviceStateDumpTest, AnUnknownValueLeavesTheLineEmptyAfterTheSign)
{
    Manager()->SetRenderState(D3DRS_SRCBLEND, 42);
    DumpRenderInformation(m_strFolder);
    EXPECT_TRUE(Contains(ReadLines(File("RenderStates.txt")), "SrcBlend = "));
    Manager()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
}

// Stage 2 stays empty, so the dump stops there and the texture on stage 3 is not saved. File names
// hold the stage, then the mip level, and a texture bound twice is saved once per stage.
TEST_F(DeviceStateDumpTest, TexturesAreSavedPerStageUpToTheFirstEmptyStage)
{
    IDirect3DTexture9* twoLevels = Texture(2);
    Device()->SetTexture(0, twoLevels);
    Device()->SetTexture(1, twoLevels);
    Device()->SetTexture(3, Texture(1));
    DumpRenderInformation(m_strFolder);
    for (const char* name : {"Texture_0_0.bmp", "Texture_0_1.bmp", "Texture_1_0.bmp", "Texture_1_1.bmp"})
        EXPECT_TRUE(Exists(File(name))) << name;
    EXPECT_FALSE(Exists(File("Texture_3_0.bmp")));
    D3DXIMAGE_INFO info = {};
    ASSERT_EQ(S_OK, D3DXGetImageInfoFromFileA(File("Texture_0_1.bmp").c_str(), &info));
    // Level 1 of an 8x8 texture is 4 wide, which shows that the level itself was saved and not the
    // top image again.
    EXPECT_EQ(4u, info.Width);
    EXPECT_EQ(D3DXIFF_BMP, info.ImageFileFormat);
}

// RenderStates.txt shows that the dump did run, so the absent bitmap is down to the empty stage 0.
TEST_F(DeviceStateDumpTest, NoTextureOnStageZeroMeansNoBitmaps)
{
    Device()->SetTexture(1, Texture(1));
    DumpRenderInformation(m_strFolder);
    EXPECT_TRUE(Exists(File("RenderStates.txt")));
    EXPECT_FALSE(Exists(File("Texture_1_0.bmp")));
}

TEST_F(DeviceStateDumpTest, CubeFacesAreSavedByName)
{
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(S_OK, Device()->CreateCubeTexture(4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr));
    // Stored only after the assertion, so a failed creation never puts a null pointer in the list
    // that TearDown releases.
    m_Textures.push_back(cube);
    Device()->SetTexture(0, cube);
    DumpRenderInformation(m_strFolder);
    for (const char* face : {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"})
        for (int level = 0; level < 2; ++level)
        {
            std::string name = std::string("Texture_0_") + face + "_" + std::to_string(level) + ".bmp";
            EXPECT_TRUE(Exists(File(name.c_str()))) << name;
        }
}

// The line count shows that the file is rewritten: appending would give 138 lines and keep the old
// "CullMode = None".
TEST_F(DeviceStateDumpTest, ASecondDumpReplacesTheTextFiles)
{
    Manager()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    DumpRenderInformation(m_strFolder);
    Manager()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    DumpRenderInformation(m_strFolder);
    std::vector<std::string> states = ReadLines(File("RenderStates.txt"));
    EXPECT_EQ(69u, states.size());
    EXPECT_TRUE(Contains(states, "CullMode = Front"));
    EXPECT_FALSE(Contains(states, "CullMode = None"));
    Manager()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

// SetUp has already removed the folder, so its absence shows that the dump didn't even create it.
TEST_F(DeviceStateDumpTest, NothingWithoutADevice)
{
    Manager()->SetDevice(nullptr);
    DumpRenderInformation(m_strFolder);
    EXPECT_FALSE(Exists(m_strFolder));
}

// Needs no device, as these functions work on plain numbers. Enum values are written as integers
// so that undefined ones can be passed too.
TEST(DeviceStateText, NamesAndValues)
{
    using namespace DeviceStateText;
    // An unknown state yields "Undefined: 174" as both name and value, while a known state with an
    // unknown value, such as SrcBlend 0, yields empty text.
    struct RenderCase
    {
        unsigned state;
        DWORD value;
        const char* name;
        const char* text;
    } renderCases[] = {
        {7, 2, "ZEnable", "True"},           {7, 0, "ZEnable", "False"},
        {19, 13, "SrcBlend", "BothInvSrcAlpha"}, {19, 0, "SrcBlend", ""},
        {36, 0x3F800000, "FogStart", "1.000000"}, {195, 0x3F800000, "DepthBias", "0x3f800000"},
        {151, 256, "VertexBlend", "0Weights"}, {151, 255, "VertexBlend", "Tweening"},
        {171, 5, "BlendOp", "Max"},          {163, 1, "PatchEdgeStyle", "Continuous"},
        {140, 3, "FogVertexMode", "Linear"},  {56, 6, "StencilFunc", "NotEqual"},
        {55, 8, "StencilPass", "Decr"},       {9, 3, "ShadeMode", "Phong"},
        {162, 1, "MustisampleMask", "0x00000001"}, {161, 0, "MultisampleAntialias", "False"},
        {133, 15, "Wrap5", "0x0000000f"},     {174, 1, "Undefined: 174", "Undefined: 174"},
        {0, 0, "Undefined: 0", "Undefined: 0"},
    };
    for (const RenderCase& c : renderCases)
    {
        EXPECT_EQ(c.name, RenderStateName(D3DRENDERSTATETYPE(c.state))) << c.state;
        EXPECT_EQ(c.text, RenderStateValue(D3DRENDERSTATETYPE(c.state), c.value)) << c.state;
    }
    // The flag 256 alone reads "Projected", but 258, which adds a count of 2, is empty. ColorOp 26
    // is the last named operation here, and 27 on AlphaOp gives nothing.
    struct StageCase
    {
        unsigned type;
        DWORD value;
        const char* name;
        const char* text;
    } stageCases[] = {
        {1, 26, "ColorOp", "Lerp"},    {4, 27, "AlphaOp", ""},
        {2, 2, "ColorArg1", "Texture"}, {28, 5, "ResultArg", "Temp"},
        {3, D3DTA_TEXTURE | D3DTA_COMPLEMENT, "ColorArg2", ""}, {26, 32, "ColorArg0", "AlphaReplicate"},
        {22, 0x3F800000, "BumpenvScale", "1.000000"}, {23, 0, "BumpenvLoffSet", "0.000000"},
        {11, 0x10001, "TexcoordIndex", "0x00010001"}, {24, 256, "TextureTransformFlags", "Projected"},
        {24, 258, "TextureTransformFlags", ""}, {32, 5, "Undefined: 32", "Undefined: 32"},
    };
    for (const StageCase& c : stageCases)
    {
        EXPECT_EQ(c.name, TextureStageStateName(D3DTEXTURESTAGESTATETYPE(c.type))) << c.type;
        EXPECT_EQ(c.text, TextureStageValue(D3DTEXTURESTAGESTATETYPE(c.type), c.value)) << c.type;
    }
    EXPECT_EQ("AddressW", SamplerStateName(D3DSAMP_ADDRESSW));
    EXPECT_EQ("Undefined: 13", SamplerStateName(D3DSAMP_DMAPOFFSET));
    EXPECT_EQ("MirrorOnce", SamplerValue(D3DSAMP_ADDRESSU, 5));
    EXPECT_EQ("Anisotropic", SamplerValue(D3DSAMP_MIPFILTER, 3));
    EXPECT_EQ("0.500000", SamplerValue(D3DSAMP_MIPMAPLODBIAS, Bits(0.5f)));
    EXPECT_EQ("0x00000010", SamplerValue(D3DSAMP_MAXANISOTROPY, 16));
    EXPECT_EQ("Undefined: 11", SamplerValue(D3DSAMP_SRGBTEXTURE, 1));
    EXPECT_EQ("View", TransformName(D3DTS_VIEW));
    EXPECT_EQ("Texture6", TransformName(D3DTS_TEXTURE6));
    // World matrices are numbered from 256, so 258 is World2. An unnamed transform gives a bare
    // "Undefined", without the number that the other name functions append.
    EXPECT_EQ("World2", TransformName(D3DTRANSFORMSTATETYPE(258)));
    EXPECT_EQ("Undefined", TransformName(D3DTRANSFORMSTATETYPE(300)));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Values here are separated by commas, unlike the rows in Matrices.txt, which use spaces and
    // end in one.
    EXPECT_EQ("1.000000, 0.000000, 0.000000, 0.000000\n"
              "0.000000, 1.000000, 0.000000, 0.000000\n"
              "0.000000, 0.000000, 1.000000, 0.000000\n"
              "0.000000, 0.000000, 0.000000, 1.000000\n",
              MatrixText(identity));
}

// Writes through the manager but reads from the device, so the value must have reached the device
// by the time of the read. The three calls give the same state as raw bits, a float and text.
TEST_F(DeviceStateDumpTest, SingleValuesFromTheDevice)
{
    Manager()->SetTextureStageState(1, D3DTSS_BUMPENVMAT01, Bits(0.75f));
    EXPECT_EQ(Bits(0.75f), DeviceStateText::TextureStageStateValue(Device(), 1, D3DTSS_BUMPENVMAT01));
    EXPECT_FLOAT_EQ(0.75f, DeviceStateText::TextureStageStateFloat(Device(), 1, D3DTSS_BUMPENVMAT01));
    EXPECT_EQ("0.750000", DeviceStateText::TextureStageStateText(Device(), 1, D3DTSS_BUMPENVMAT01));
    EXPECT_EQ("Solid", DeviceStateText::RenderStateText(Device(), D3DRS_FILLMODE));
    Manager()->SetTextureStageState(1, D3DTSS_BUMPENVMAT01, 0);
}
