// Screenshots of a real device's back buffer as JPEG files, and the choice
// of a free file name.
#include "Engine/Diagnostics.h"

#include "PictureFile.h"
#include "TestDevice.h"
#include "TestFiles.h"

#include <d3dx9tex.h>
#include <shlobj.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
// Fills the rectangle from (l, t) to (r, b), given in back buffer pixels, with one colour. It
// opens and closes its own scene, so call it outside BeginScene and EndScene. The texture, stage,
// depth and FVF settings it makes stay on the device afterwards.
void DrawQuad(IDirect3DDevice9* device, float l, float t, float r, float b, D3DCOLOR color)
{
    struct TVertex
    {
        // The member order must follow the FVF set below: position with rhw first, then the
        // diffuse colour. The struct size is also the vertex stride.
        float x, y, z, rhw;
        D3DCOLOR color;
    };
    // The order top left, top right, bottom left, bottom right lets a strip of two triangles cover
    // the rectangle. The first triangle runs clockwise on the screen, which the default cull mode
    // keeps.
    const TVertex v[4] = {{l, t, 0, 1, color}, {r, t, 0, 1, color}, {l, b, 0, 1, color}, {r, b, 0, 1, color}};
    device->SetTexture(0, nullptr);
    // The stage passes the vertex colour through unchanged, so the test can compare pixels with
    // the colour it gave.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TVertex));
    device->EndScene();
}

// Turns the outcome of a Screenshot call into one string, so that a single comparison checks both
// the exception type and its text. An exception of another type passes through and fails the test.
std::string ErrorOf(IDirect3DDevice9* device, UINT adapter, bool perAdapter, const char* file)
{
    try
    {
        // The return value is dropped: "none" only says that nothing was thrown.
        Screenshot(adapter, perAdapter, device, nullptr, file);
    }
    catch (const std::invalid_argument& e)
    {
        return std::string("invalid_argument: ") + e.what();
    }
    catch (const std::runtime_error& e)
    {
        return std::string("runtime_error: ") + e.what();
    }
    return "none";
}

class ScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so the tests use the device
        // without checking it again.
        ASSERT_EQ(S_OK, m_Device.Create(320, 240)) << m_Device.GetError();
        MakeEmptyTestFolder("shots");
    }
    TestCommon::CTestDevice m_Device;
};
}

TEST_F(ScreenshotTest, TheBackBufferIsSavedAsJpeg)
{
    IDirect3DDevice9* device = m_Device.GetDevice();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF3050A0, 1.0f, 0);
    // The quad covers x 100 to 179 and y 50 to 129, which leaves background on all four sides.
    DrawQuad(device, 100, 50, 180, 130, 0xFFE02020);
    EXPECT_EQ(0, Screenshot(0, false, device, nullptr, "shots\\picture.jpg"));

    TestCommon::CPixels picture;
    ASSERT_TRUE(TestCommon::LoadPictureFile(device, "shots\\picture.jpg", picture));
    EXPECT_EQ(320u, picture.uWidth);
    EXPECT_EQ(240u, picture.uHeight);
    // JPEG is lossy, so colours are compared with a tolerance of 12. Exchanged red and blue would
    // still fail, as 0x3050A0 would become 0xA05030.
    EXPECT_TRUE(TestCommon::ColorNear(0x3050A0, picture.At(10, 10), 12)) << TestCommon::ColorText(picture.At(10, 10));
    EXPECT_TRUE(TestCommon::ColorNear(0x3050A0, picture.At(300, 220), 12));
    EXPECT_TRUE(TestCommon::ColorNear(0xE02020, picture.At(140, 90), 12)) << TestCommon::ColorText(picture.At(140, 90));
    // This point is 10 pixels left of the quad's edge at x = 100, so a quad shifted further left
    // than that is noticed.
    EXPECT_TRUE(TestCommon::ColorNear(0x3050A0, picture.At(90, 90), 12));
}

TEST_F(ScreenshotTest, FailuresAreThrownWithTheirTexts)
{
    EXPECT_EQ("invalid_argument: Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL.",
              ErrorOf(nullptr, 0, false, "shots\\x.jpg"));
    // The folder is missing, and the expected error shows that Screenshot does not create it.
    EXPECT_EQ("runtime_error: Function \"Screenshot\": The file \"no such folder\\x.jpg\" could not be created.",
              ErrorOf(m_Device.GetDevice(), 0, false, "no such folder\\x.jpg"));
    // The swap chain of another adapter does not exist on this device.
    EXPECT_EQ("runtime_error: Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.",
              ErrorOf(m_Device.GetDevice(), 3, true, "shots\\y.jpg"));
    // Without the per-adapter switch swap chain 0 is read.
    EXPECT_EQ("none", ErrorOf(m_Device.GetDevice(), 3, false, "shots\\z.jpg"));
}

TEST_F(ScreenshotTest, AMultisampledBackBufferIsResolvedFirst)
{
    IDirect3D9* d3d = m_Device.GetD3D();
    DWORD levels = 0;
    // The arguments repeat the adapter, format, windowed mode and sample count of the device
    // created below.
    if (FAILED(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_4_SAMPLES,
                                               &levels)))
        GTEST_SKIP() << "no 4x multisampling here";
    TestCommon::CTestWindow window(128, 96);
    D3DPRESENT_PARAMETERS params = {};
    params.Windowed = TRUE;
    // Direct3D 9 allows a multisampled back buffer only with this swap effect.
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.BackBufferWidth = 128;
    params.BackBufferHeight = 96;
    params.BackBufferFormat = D3DFMT_X8R8G8B8;
    params.MultiSampleType = D3DMULTISAMPLE_4_SAMPLES;
    params.hDeviceWindow = window.GetHandle();
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(S_OK, d3d->CreateDevice(0, D3DDEVTYPE_HAL, window.GetHandle(), D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                      &params, &device));
    // With one colour in all samples, the resolved pixels must have that same colour.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF20C040, 1.0f, 0);
    EXPECT_EQ(0, Screenshot(0, false, device, nullptr, "shots\\multisampled.jpg"));
    TestCommon::CPixels picture;
    ASSERT_TRUE(TestCommon::LoadPictureFile(device, "shots\\multisampled.jpg", picture));
    EXPECT_EQ(128u, picture.uWidth);
    EXPECT_TRUE(TestCommon::ColorNear(0x20C040, picture.At(64, 48), 12)) << TestCommon::ColorText(picture.At(64, 48));
    // The device is released by hand while its window still exists; the window goes at the end of
    // the scope.
    device->Release();
}

TEST(ScreenshotNameTest, TheFirstFreeNumberIsTaken)
{
    MakeEmptyTestFolder("names");
    EXPECT_EQ("names\\Tickwell Screenshot 01.jpg", GetScreenshotFileNameIn("names\\", "Tickwell"));
    for (int i = 1; i <= 5; ++i)
        WriteTestFile("names\\Tickwell Screenshot 0" + std::to_string(i) + ".jpg", "x");
    EXPECT_EQ("names\\Tickwell Screenshot 06.jpg", GetScreenshotFileNameIn("names\\", "Tickwell"));
    // With 01 to 05 taken, removing 03 leaves a gap. The answer is 03 and not 06, so the search
    // runs up from 1 and does not continue after the highest number.
    DeleteFileA("names\\Tickwell Screenshot 03.jpg");
    EXPECT_EQ("names\\Tickwell Screenshot 03.jpg", GetScreenshotFileNameIn("names\\", "Tickwell"));
}

// Folder and program name must not end up in a format string, where %s and %n would be taken as
// conversions with no matching arguments.
TEST(ScreenshotNameTest, PercentSignsStayText)
{
    MakeEmptyTestFolder("percent %s");
    EXPECT_EQ("percent %s\\A %n%s Screenshot 01.jpg", GetScreenshotFileNameIn("percent %s\\", "A %n%s"));
}

TEST(ScreenshotNameTest, AfterNineHundredNinetyNineTheLastIsReused)
{
    MakeEmptyTestFolder("full");
    for (int i = 1; i <= 999; ++i)
    {
        char name[64];
        // %02i pads to at least two digits, so 7 gives "07" and 100 gives "100".
        std::snprintf(name, sizeof(name), "full\\P Screenshot %02i.jpg", i);
        // An empty file is enough, since only its existence takes the number.
        HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        CloseHandle(file);
    }
    // With all numbers taken, the name of an existing file comes back, so saving under it replaces
    // that picture.
    EXPECT_EQ("full\\P Screenshot 999.jpg", GetScreenshotFileNameIn("full\\", "P"));
    DeleteFileA("full\\P Screenshot 100.jpg");
    EXPECT_EQ("full\\P Screenshot 100.jpg", GetScreenshotFileNameIn("full\\", "P"));
}

TEST(ScreenshotNameTest, ThePicturesFolderIsUsed)
{
    char folder[MAX_PATH] = {};
    std::string name = GetScreenshotFileName("Tickwell");
    // FALSE means the folder is not created. If it can't be found, the name is expected in the
    // root of drive C. The number is left out because the real folder may already hold
    // screenshots.
    std::string expected = SHGetSpecialFolderPathA(nullptr, folder, CSIDL_MYPICTURES, FALSE)
                               ? std::string(folder) + "\\Tickwell Screenshot "
                               : std::string("C:\\Tickwell Screenshot ");
    EXPECT_EQ(0u, name.find(expected)) << name;
    EXPECT_EQ(".jpg", name.substr(name.size() - 4));
}
