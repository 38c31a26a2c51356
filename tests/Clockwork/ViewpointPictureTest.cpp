// The real scene from each of the director's six viewpoints at the testing
// clock's time, kept beside the content's software preview of the same
// viewpoint (one side-by-side picture a viewpoint, in
// build/testrun/ViewpointPictureTest/), with the checks that pixels allow:
// no black holes in the picture, water through which the well's bottom
// shows, and the same water drawn the plain way with the frame's speed-ups
// switched off.
#include "Tickwell.h"

#include "Engine/BufferManager.h"
#include "Engine/Camera.h"
#include "Engine/CameraDirector.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Mesh.h"
#include "Engine/SceneIterator.h"
#include "Engine/Log.h"
#include "Engine/Map.h"
#include "Engine/RenderStateManager.h"
#include "Engine/Scene.h"
#include "Engine/SpeedUps.h"
#include "Engine/Storage.h"
#include "Engine/Timer.h"

#include "PictureFile.h"
#include "SceneTestRig.h"
#include "TestDevice.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace
{
// The preview sheet holds the six viewpoints in two rows of three tiles of
// this size; the real-time pictures are drawn at the same size.
constexpr UINT kTileWidth = 640;
constexpr UINT kTileHeight = 480;
constexpr int kViewpoints = 6;
// Frames drawn before each picture: the water's ripples and the caustics
// settle in the first frames after a camera change.
constexpr int kFramesPerView = 3;

struct SColour
{
    double r = 0.0, g = 0.0, b = 0.0;
};

double Distance(const SColour& a, const SColour& b)
{
    return (std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b)) / 3.0;
}

// Mean colour of the pixels within radius of (cx, cy).
SColour MeanColour(const TestCommon::CPixels& pixels, UINT x0, double cx, double cy, double radius)
{
    SColour mean;
    int count = 0;
    for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius); ++y)
        for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius); ++x)
        {
            if (x < 0 || y < 0 || x >= static_cast<int>(kTileWidth) || y >= static_cast<int>(kTileHeight) ||
                (x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius)
                continue;
            const uint32_t p = pixels.At(x0 + x, y);
            mean.r += (p >> 16) & 0xFF;
            mean.g += (p >> 8) & 0xFF;
            mean.b += p & 0xFF;
            ++count;
        }
    if (count > 0)
    {
        mean.r /= count;
        mean.g /= count;
        mean.b /= count;
    }
    return mean;
}

class ViewpointPicture : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        SetTestingTimerMode();
        s_pRig = new TestCommon::CSceneTestRig;
        ASSERT_TRUE(s_pRig->Create(kTileWidth, kTileHeight)) << s_pRig->GetError();
        IDirect3DDevice9* device = s_pRig->Device();
        s_pApp = &s_pRig->App();
        // Textures get the program's mipmap chains: without them a fine
        // relief or a tiled pavement sparkles as the program never shows.
        const float* mipLevels = s_pApp->GetTuning().GetValueAddress("MipMapNumber");
        ASSERT_NE(nullptr, mipLevels);
        Map::SetAllMipLevels(*mipLevels > 0 ? static_cast<UINT>(*mipLevels) : 0);
        s_pApp->LoadScene();
        Scene* scene = s_pApp->GetScene();
        ASSERT_NE(nullptr, scene);
        // The viewpoints are shown as authored: the director's own camera
        // does not move between them.
        s_pApp->GetCameraDirector().SetRenderCamera(nullptr);

        ASSERT_TRUE(TestCommon::LoadPictureFile(device, "preview-views.png", s_Preview));
        ASSERT_EQ(kTileWidth * 3, s_Preview.uWidth);
        ASSERT_EQ(kTileHeight * 2, s_Preview.uHeight);

        for (int k = 0; k < kViewpoints; ++k)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "Camera01_%02d", k + 1);
            Camera* camera = scene->FindCamera(name);
            ASSERT_NE(nullptr, camera) << name;
            scene->SetCurrentCamera(camera);
            for (int frame = 0; frame < kFramesPerView; ++frame)
            {
                ASSERT_EQ(S_OK, device->BeginScene());
                device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
                s_pApp->RenderSceneContent();
                device->EndScene();
            }
            ASSERT_EQ(S_OK, TestCommon::ReadBackBuffer(device, s_Views[k]));
            s_ViewMatrices[k] = camera->GetView() * camera->GetProjection();
            SaveSideBySide(k);
        }
    }

    static void TearDownTestSuite()
    {
        WriteTestFile("viewpoints.log", g_Log.GetText());
        s_pApp = nullptr;
        delete s_pRig;
        s_pRig = nullptr;
        Map::SetAllMipLevels(1);
    }

    // Left half the real-time picture, right half the preview.
    static void SaveSideBySide(int k)
    {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(s_pRig->Device()->CreateOffscreenPlainSurface(kTileWidth * 2, kTileHeight, D3DFMT_X8R8G8B8,
                                                                       D3DPOOL_SYSTEMMEM, &surface, nullptr)))
            return;
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(surface->LockRect(&locked, nullptr, 0)))
        {
            for (UINT y = 0; y < kTileHeight; ++y)
            {
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
                for (UINT x = 0; x < kTileWidth; ++x)
                {
                    row[x] = s_Views[k].At(x, y);
                    row[kTileWidth + x] = PreviewAt(k, x, y);
                }
            }
            surface->UnlockRect();
            char file[64];
            std::snprintf(file, sizeof(file), "viewpoint-%02d.png", k + 1);
            D3DXSaveSurfaceToFileA(file, D3DXIFF_PNG, surface, nullptr, nullptr);
        }
        surface->Release();
    }

    static uint32_t PreviewAt(int k, UINT x, UINT y)
    {
        return s_Preview.At((k % 3) * kTileWidth + x, (k / 3) * kTileHeight + y);
    }

    // Pixel position of a world point in viewpoint k.
    static D3DXVECTOR2 Project(int k, const D3DXVECTOR3& point)
    {
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &s_ViewMatrices[k]);
        return D3DXVECTOR2((clip.x / clip.w * 0.5f + 0.5f) * kTileWidth, (0.5f - clip.y / clip.w * 0.5f) * kTileHeight);
    }

    static TestCommon::CSceneTestRig* s_pRig;
    static TestCommon::CTestTickwell* s_pApp;
    static TestCommon::CPixels s_Preview;
    static std::array<TestCommon::CPixels, kViewpoints> s_Views;
    static std::array<D3DXMATRIX, kViewpoints> s_ViewMatrices;
};

TestCommon::CSceneTestRig* ViewpointPicture::s_pRig = nullptr;
TestCommon::CTestTickwell* ViewpointPicture::s_pApp = nullptr;
TestCommon::CPixels ViewpointPicture::s_Preview;
std::array<TestCommon::CPixels, kViewpoints> ViewpointPicture::s_Views;
std::array<D3DXMATRIX, kViewpoints> ViewpointPicture::s_ViewMatrices;

TEST_F(ViewpointPicture, EveryViewpointIsDrawnWithoutBlackRegions)
{
    // A region is a 16 x 16 block; black (or a NaN, which the target stores
    // as black) over a whole block is a hole in the scene: the terrace and
    // the watch fill every viewpoint from edge to edge.
    constexpr UINT kBlock = 16;
    for (int k = 0; k < kViewpoints; ++k)
    {
        ASSERT_EQ(kTileWidth, s_Views[k].uWidth);
        int blackBlocks = 0;
        for (UINT by = 0; by < kTileHeight; by += kBlock)
            for (UINT bx = 0; bx < kTileWidth; bx += kBlock)
            {
                bool black = true;
                for (UINT y = by; y < by + kBlock && black; ++y)
                    for (UINT x = bx; x < bx + kBlock && black; ++x)
                    {
                        const uint32_t p = s_Views[k].At(x, y);
                        black = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 12;
                    }
                blackBlocks += black ? 1 : 0;
            }
        EXPECT_EQ(0, blackBlocks) << "viewpoint " << k + 1;
    }
}

// Share of the pixels within radius of (cx, cy) that are gold: red above
// blue by more than 60 (the coins; pebbles, bricks, stone and a grey
// mirror are not).
double GoldShare(const TestCommon::CPixels& pixels, double cx, double cy, double radius)
{
    int gold = 0, count = 0;
    for (int y = static_cast<int>(cy - radius); y <= static_cast<int>(cy + radius); ++y)
        for (int x = static_cast<int>(cx - radius); x <= static_cast<int>(cx + radius); ++x)
        {
            if (x < 0 || y < 0 || x >= static_cast<int>(kTileWidth) || y >= static_cast<int>(kTileHeight) ||
                (x - cx) * (x - cx) + (y - cy) * (y - cy) > radius * radius)
                continue;
            const uint32_t p = pixels.At(x, y);
            gold += static_cast<int>((p >> 16) & 0xFF) - static_cast<int>(p & 0xFF) > 60 ? 1 : 0;
            ++count;
        }
    return count > 0 ? static_cast<double>(gold) / count : 0.0;
}

TEST_F(ViewpointPicture, TheWellsBottomShowsThroughTheWater)
{
    // Viewpoint 5 looks into the well. The middle of the water (a disc of
    // two thirds of the well's radius round its centre, at the water's
    // height) shows the coins and pebbles of the bottom: its mean colour
    // lies within 40 (of 255, the mean over the channels) of the preview's
    // at the same pixels and nearer to it than to the pavement beside the
    // well, and the gold coins cover at least half as many of its pixels as
    // in the preview.
    constexpr int kWell = 4;
    constexpr double kMargin = 40.0;
    GeomObject* water = s_pApp->GetScene()->FindGeomObject("Water01");
    ASSERT_NE(nullptr, water);
    const D3DXVECTOR3 low = water->GetWorldBoundsMin(false), high = water->GetWorldBoundsMax(false);
    const D3DXVECTOR3 centre = (low + high) * 0.5f;
    const float radius = (high.x - low.x) * 0.5f;
    const D3DXVECTOR2 middle = Project(kWell, centre);
    const D3DXVECTOR2 edge = Project(kWell, centre + D3DXVECTOR3(radius * 2 / 3, 0, 0));
    const double pixels = std::fabs(edge.x - middle.x);
    ASSERT_GT(pixels, 10.0);
    // The pavement: beyond the rim, on the side towards the viewer.
    const D3DXVECTOR2 pavement = Project(kWell, centre + D3DXVECTOR3(0, -radius * 1.6f, 70));

    TestCommon::CPixels previewTile;
    previewTile.uWidth = kTileWidth;
    previewTile.uHeight = kTileHeight;
    for (UINT y = 0; y < kTileHeight; ++y)
        for (UINT x = 0; x < kTileWidth; ++x)
            previewTile.data.push_back(PreviewAt(kWell, x, y));
    const SColour real = MeanColour(s_Views[kWell], 0, middle.x, middle.y, pixels);
    const SColour bottom = MeanColour(previewTile, 0, middle.x, middle.y, pixels);
    const SColour stone = MeanColour(previewTile, 0, pavement.x, pavement.y, pixels * 0.25);
    const double toBottom = Distance(real, bottom), toStone = Distance(real, stone);
    EXPECT_LT(toBottom, kMargin) << "real " << real.r << " " << real.g << " " << real.b << ", preview " << bottom.r
                                 << " " << bottom.g << " " << bottom.b;
    EXPECT_LT(toBottom, toStone) << "pavement " << stone.r << " " << stone.g << " " << stone.b;

    const double previewGold = GoldShare(previewTile, middle.x, middle.y, pixels);
    const double realGold = GoldShare(s_Views[kWell], middle.x, middle.y, pixels);
    EXPECT_GT(previewGold, 0.03);
    EXPECT_GE(realGold, previewGold * 0.5) << "preview " << previewGold;
}

// Mean brightness (0-255, the mean over the channels) within radius.
double Brightness(const TestCommon::CPixels& pixels, double cx, double cy, double radius)
{
    const SColour c = MeanColour(pixels, 0, cx, cy, radius);
    return (c.r + c.g + c.b) / 3.0;
}

// The open lid and the watch stand on the terrace and shade it: the baked
// light map lays their shadows on the ground. Each case names a point of
// the ground in a shadow and a sunlit point near it, both in view: the
// shaded ground is darker than the sunlit by at least a fifth, in the
// real-time picture as in the preview (which holds the points to the
// shadows: were the parts or the sun to move, the preview's check fails
// first).
// - Viewpoint 2 sees the ground at the lid's foot, just beyond its far
//   edge, where the shadow of the lid's lower part falls (the rest of the
//   shadow lies behind the lid from there), and the open ground a quarter
//   of a lid's width to the west of it.
// - Viewpoint 4 looks at the watch from the side the sun's rays leave it
//   on: the ground a tenth of the case's radius beyond the case towards
//   the north-east lies in the watch's shadow, the ground as far beyond it
//   towards the south-east (45 and 315 degrees from east) in the sun.
TEST_F(ViewpointPicture, TheLidAndTheWatchCastTheirShadowsOnTheTerrace)
{
    Scene* scene = s_pApp->GetScene();
    GeomObject* lid = scene->FindGeomObject("Lid01");
    GeomObject* watchCase = scene->FindGeomObject("Case01");
    GeomObject* terrace = scene->FindGeomObject("Terrace01");
    ASSERT_TRUE(lid && watchCase && terrace);
    const float ground = terrace->GetWorldBoundsMax(false).z;

    const D3DXVECTOR3 lidLow = lid->GetWorldBoundsMin(false), lidHigh = lid->GetWorldBoundsMax(false);
    const float lidWidth = lidHigh.x - lidLow.x;
    const D3DXVECTOR3 lidShade(lidLow.x + lidWidth * 0.33f, lidHigh.y + 130.0f, ground);

    const D3DXVECTOR3 caseLow = watchCase->GetWorldBoundsMin(false), caseHigh = watchCase->GetWorldBoundsMax(false);
    const D3DXVECTOR3 caseCentre = (caseLow + caseHigh) * 0.5f;
    const float beyond = (caseHigh.x - caseLow.x) * 0.5f * 1.1f;
    auto aroundTheCase = [&](float degrees) {
        const float radians = D3DXToRadian(degrees);
        return D3DXVECTOR3(caseCentre.x + beyond * std::cos(radians), caseCentre.y + beyond * std::sin(radians), ground);
    };

    struct Case
    {
        const char* what;
        int viewpoint;
        D3DXVECTOR3 shade, sunlit;
    } cases[] = {
        {"the lid's shadow", 1, lidShade, lidShade - D3DXVECTOR3(lidWidth * 0.25f, 0.0f, 0.0f)},
        {"the watch's shadow", 3, aroundTheCase(45.0f), aroundTheCase(315.0f)},
    };
    auto inView = [](const D3DXVECTOR2& p) {
        return p.x > 20.0f && p.y > 20.0f && p.x < kTileWidth - 20.0f && p.y < kTileHeight - 20.0f;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const D3DXVECTOR2 shadePixel = Project(c.viewpoint, c.shade), sunlitPixel = Project(c.viewpoint, c.sunlit);
        ASSERT_TRUE(inView(shadePixel)) << shadePixel.x << " " << shadePixel.y;
        ASSERT_TRUE(inView(sunlitPixel)) << sunlitPixel.x << " " << sunlitPixel.y;
        TestCommon::CPixels previewTile;
        previewTile.uWidth = kTileWidth;
        previewTile.uHeight = kTileHeight;
        for (UINT y = 0; y < kTileHeight; ++y)
            for (UINT x = 0; x < kTileWidth; ++x)
                previewTile.data.push_back(PreviewAt(c.viewpoint, x, y));
        constexpr double kRadius = 12.0;
        const double previewRatio = Brightness(previewTile, shadePixel.x, shadePixel.y, kRadius) /
                                    Brightness(previewTile, sunlitPixel.x, sunlitPixel.y, kRadius);
        const double realRatio = Brightness(s_Views[c.viewpoint], shadePixel.x, shadePixel.y, kRadius) /
                                 Brightness(s_Views[c.viewpoint], sunlitPixel.x, sunlitPixel.y, kRadius);
        EXPECT_LT(previewRatio, 0.8) << "the preview shows the shadow";
        EXPECT_LT(realRatio, 0.8) << "preview " << previewRatio;
    }
}

// Every part of every object of the pack draws pixels, alone on a cleared
// depth buffer, from at least one of the six viewpoints; the parts that do
// not are listed in undrawn-parts.txt with the reason, and only those known
// here may be missing. A part known to face away from every viewpoint must
// then draw when its back faces are kept: it is in view, not lost.
TEST_F(ViewpointPicture, EveryPartOfThePackDrawsFromSomeViewpoint)
{
    // Parts that no viewpoint shows, and why.
    const std::map<std::string, std::string> explained = {
        {"Lid01:Lid_outer", "the open lid's domed outside faces away from every viewpoint (its back faces are "
                            "culled); it is what shows of the lid when the lid is shut"},
    };
    IDirect3DDevice9* device = s_pRig->Device();
    IDirect3DQuery9* query = nullptr;
    ASSERT_EQ(S_OK, device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query));
    auto pixelsOf = [&](GeomObject* object, unsigned part) {
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        query->Issue(D3DISSUE_BEGIN);
        object->RenderPart(device, part);
        query->Issue(D3DISSUE_END);
        DWORD pixels = 0;
        while (query->GetData(&pixels, sizeof(pixels), D3DGETDATA_FLUSH) == S_FALSE)
            Sleep(0);
        return pixels;
    };
    Scene* scene = s_pApp->GetScene();
    std::map<std::string, DWORD> drawn;
    std::map<std::string, DWORD> drawnFromBehind;
    for (int k = 0; k < kViewpoints; ++k)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "Camera01_%02d", k + 1);
        Camera* camera = scene->FindCamera(name);
        ASSERT_NE(nullptr, camera);
        scene->SetCurrentCamera(camera);
        camera->Apply(device);
        ASSERT_EQ(S_OK, device->BeginScene());
        for (CSceneObjectIterator<GeomObject> it(scene->GetObjects(".*")); !it.IsEnd(); ++it)
        {
            GeomObject* object = *it;
            for (unsigned part = 0; part < object->GetPartCount(); ++part)
            {
                Mesh* mesh = object->GetMesh(part);
                Material* material = mesh ? mesh->GetMaterial() : nullptr;
                const std::string key =
                    object->Object::GetName() + ":" + (material ? material->GetName() : std::string("-"));
                const DWORD pixels = pixelsOf(object, part);
                drawn[key] += pixels;
                if (pixels == 0 && mesh)
                {
                    const DWORD cull = mesh->GetCullMode();
                    mesh->SetCullMode(D3DCULL_NONE);
                    drawnFromBehind[key] += pixelsOf(object, part);
                    mesh->SetCullMode(cull);
                }
            }
        }
        device->EndScene();
    }
    query->Release();

    std::string report;
    for (const auto& [key, pixels] : drawn)
    {
        if (pixels > 0)
            continue;
        const auto reason = explained.find(key);
        report += key + ": " + (reason != explained.end() ? reason->second : "NOT EXPLAINED") + "\n";
        EXPECT_NE(explained.end(), reason) << key << " draws no pixel from any viewpoint";
        EXPECT_GT(drawnFromBehind[key], 0u) << key << " draws nothing even with its back faces kept";
    }
    WriteTestFile("undrawn-parts.txt", report.empty() ? "Every part draws from some viewpoint.\n" : report);
    EXPECT_GT(drawn.size(), 50u);
}

TEST_F(ViewpointPicture, TheWellIsTheSameWithTheSpeedUpsSwitchedOff)
{
    // The view into the well, where the refraction and depth passes draw
    // only what the water can show: the frame with every speed-up on equals
    // the frame drawn the plain way, up to ties of draw order (one level on
    // at most 0.1 % of the pixels). The clock stands still between the two.
    IDirect3DDevice9* device = s_pRig->Device();
    Camera* camera = s_pApp->GetScene()->FindCamera("Camera01_05");
    ASSERT_NE(nullptr, camera);
    s_pApp->GetScene()->SetCurrentCamera(camera);
    auto draw = [&](bool fast, TestCommon::CPixels* out) {
        SpeedUps::SetEnabled(fast);
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000, 1.0f, 0);
        s_pApp->RenderSceneContent();
        device->EndScene();
        SpeedUps::SetEnabled(true);
        return out ? TestCommon::ReadBackBuffer(device, *out) : S_OK;
    };
    // The ripples and caustics settle after the camera change first.
    for (int frame = 0; frame < kFramesPerView; ++frame)
        draw(true, nullptr);
    TestCommon::CPixels frames[2];
    ASSERT_EQ(S_OK, draw(false, &frames[0]));
    ASSERT_EQ(S_OK, draw(true, &frames[1]));
    ASSERT_EQ(frames[0].data.size(), frames[1].data.size());
    ASSERT_FALSE(frames[0].data.empty());
    const TestCommon::CPixelDifference difference = TestCommon::ComparePixels(frames[1], frames[0]);
    EXPECT_LE(difference.iLargest, 1) << difference.uDiffering << " pixels differ";
    EXPECT_LE(difference.uDiffering, frames[0].data.size() / 1000) << "largest difference " << difference.iLargest;
}
}  // namespace
