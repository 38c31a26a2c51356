/*
 * Checks the debug overlay, which collects text, lines, triangles, graphs and labels and puts them
 * on the screen in Draw. The tests either read the collected batches or draw a frame over a known
 * clear colour and probe pixels. Reset begins a new round: it empties the batches and the console,
 * while graph histories and timed texts carry on. The transforms and the frame time live in global
 * objects, so the fixture sets them before each test.
 */
#include "Engine/DebugInfo.h"
#include "Engine/RenderStateManager.h"

#include "OverlaySuite.h"
#include "OverlayTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace OverlayTest;

namespace
{
const D3DXVECTOR4 kRed(1, 0, 0, 1), kGreen(0, 1, 0, 1), kBlue(0, 0, 1, 1), kWhite(1, 1, 1, 1);

// Gives the tests a 128 by 128 picture in which positions can be worked out by hand: x from -1 to
// 1 covers the width, and y runs upwards, so y = 0 lies at row 64.
class DebugInfoTest : public COverlaySuite<128, 128>
{
protected:
    void SetUp() override
    {
        // The inherited SetUp is hidden by this override and has to run before the render state
        // manager is used.
        CDeviceSuite::SetUp();
        // World coordinates are clip coordinates.
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        CRenderStateManager* m = CRenderStateManager::Instance();
        m->SetTransform(D3DTS_VIEW, &identity);
        m->SetTransform(D3DTS_PROJECTION, &identity);
        // With a frame time of zero, timed texts do not run down unless a test sets a time of its
        // own.
        GetGlobalTimer()->SetFrameTime(0.0f);
    }
    // Draws the overlay over the clear colour and reads the picture back.
    CPixels DrawFrame(CDebugInfo& info, D3DCOLOR clear = 0)
    {
        BeginFrame(Device(), clear);
        info.Draw();
        Device()->EndScene();
        CPixels pixels;
        ReadBackBufferPixels(Device(), &pixels);
        return pixels;
    }
};

TEST_F(DebugInfoTest, WithoutFontsItLogsAndMeasuresNothing)
{
    // Marks the present end of the log, so that only messages from the constructor below are
    // searched.
    size_t mark = LogMark();
    CDebugInfo info(std::vector<std::string>{"none.fnt", "neither.fnt"});
    EXPECT_NE(std::string::npos, LogSince(mark).find("CDebugInfo: FAILED to find any fonts\n"));
    EXPECT_EQ(0, info.GetTextWidth("Hello"));
    EXPECT_EQ(0, info.GetLineHeight());
    // Without a font the text call is accepted and draws nothing, while lines still work. The line
    // at y = 0 has to appear around row 64.
    info.AddText(10, 10, "Hello", kWhite);
    info.AddLine(D3DXVECTOR3(-1, 0, 0.5f), D3DXVECTOR3(1, 0, 0.5f), kRed);
    CPixels pixels = DrawFrame(info);
    EXPECT_EQ(0, CountBright(pixels, 0, 0, 128, 40, 20));
    EXPECT_GT(CountBright(pixels, 0, 60, 128, 68), 50);
}

TEST_F(DebugInfoTest, FindsItsFontInTheWorkingFolder)
{
    size_t mark = LogMark();
    CDebugInfo info;
    EXPECT_EQ(std::string::npos, LogSince(mark).find("FAILED"));
    EXPECT_GT(info.GetLineHeight(), 10);
    EXPECT_LT(info.GetLineHeight(), 30);
    EXPECT_GT(info.GetTextWidth("Hello"), 0);
    // The overlay, immediate and label batches are separate objects, so each one has to be
    // switched to point filtering.
    EXPECT_FALSE(info.GetOverlayBatch().IsLinearFiltering());
    EXPECT_FALSE(info.GetImmediateBatch().IsLinearFiltering());
    EXPECT_FALSE(info.GetLabelBatch().IsLinearFiltering());
}

TEST_F(DebugInfoTest, LinesBoxesAndTrianglesReachTheScreen)
{
    CDebugInfo info;
    info.AddLine(D3DXVECTOR3(-1, 0, 0.5f), D3DXVECTOR3(1, 0, 0.5f), kRed);
    // The sizes are full lengths about the centre: a width of 1 runs from -0.5 to 0.5, which is
    // pixel 32 to 96.
    info.AddAxisBox(D3DXVECTOR3(0, 0, 0.5f), 1.0f, 1.0f, 0.0f, kGreen);
    info.AddTriangle(D3DXVECTOR3(-0.9f, -0.9f, 0.5f), D3DXVECTOR3(0.9f, -0.9f, 0.5f), D3DXVECTOR3(0, -0.6f, 0.5f),
                     kBlue);
    // This line is given in pixels, not world coordinates, and the halves put it on pixel centres.
    info.AddLine2D(D3DXVECTOR2(10.5f, 5.5f), D3DXVECTOR2(100.5f, 5.5f), kWhite);
    std::vector<DWORD> before = StateSnapshot();
    CPixels pixels = DrawFrame(info);
    EXPECT_EQ(before, StateSnapshot());

    // The red line across the middle row, the green box edges at x = 32 and 96.
    auto has = [&](int x0, int y0, int x1, int y1, D3DCOLOR rgb) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (pixels.Rgb(x, y) == rgb)
                    return true;
        return false;
    };
    EXPECT_TRUE(has(5, 62, 20, 66, 0xFF0000));
    EXPECT_TRUE(has(30, 40, 35, 50, 0x00FF00));
    EXPECT_TRUE(has(94, 40, 99, 50, 0x00FF00));
    // The inside of the box stays empty, since only its edges are drawn. The triangle is filled:
    // it spans about rows 102 to 122, so the probe at row 115 falls inside.
    EXPECT_FALSE(has(45, 40, 80, 50, 0x00FF00));
    EXPECT_EQ(0x0000FFu, pixels.Rgb(64, 115));
    EXPECT_EQ(0xFFFFFFu, pixels.Rgb(50, 5));
    EXPECT_EQ(0u, pixels.Rgb(64, 20));
}

TEST_F(DebugInfoTest, ImmediateTextIsDrawnAtOnceBatchedTextOnlyByDraw)
{
    CDebugInfo info;
    BeginFrame(Device(), 0);
    // The last argument keeps this text in the batch. The frame ends without a Draw, so the
    // picture has to stay blank.
    info.AddText(10, 10, "HHH", kWhite, 0.0f, false);
    Device()->EndScene();
    CPixels pixels;
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
    EXPECT_EQ(0, CountBright(pixels, 0, 0, 128, 128, 20));

    BeginFrame(Device(), 0);
    // The last argument draws the text during the call itself, which is why the call stands
    // between BeginFrame and EndScene. The text from the first frame is still waiting and must not
    // show up yet.
    info.AddTextAligned(64, 100, 0.5f, 0.0f, "HHH", kWhite, true);
    Device()->EndScene();
    ASSERT_TRUE(ReadBackBufferPixels(Device(), &pixels));
    EXPECT_GT(CountBright(pixels, 40, 100, 90, 100 + info.GetLineHeight()), 10);
    EXPECT_EQ(0, CountBright(pixels, 0, 0, 128, 40, 20));

    // Only this frame calls Draw, and it brings out the text that was added two frames earlier.
    pixels = DrawFrame(info);
    EXPECT_GT(CountBright(pixels, 10, 10, 10 + info.GetTextWidth("HHH"), 10 + info.GetLineHeight()), 10);
}

TEST_F(DebugInfoTest, ConsoleLinesStackOnABlackPanel)
{
    CDebugInfo info;
    info.SetConsole(10, 20, 12);
    info.ConsoleLine("ab");
    info.ConsoleLine("abcdef");
    // The cursor starts at 20 and moves down 12 per line: 20 + 2 * 12 = 44. The width is that of
    // the widest line, not of the last one.
    EXPECT_EQ(44, info.GetConsoleCursor());
    EXPECT_EQ(info.GetTextWidth("abcdef"), info.GetConsoleWidth());
    const auto& entries = info.GetOverlayBatch().GetEntries();
    ASSERT_EQ(2u, entries.size());
    EXPECT_FLOAT_EQ(20.5f, entries[0].m_fY);
    EXPECT_FLOAT_EQ(32.5f, entries[1].m_fY);
    EXPECT_EQ(D3DXVECTOR4(1, 1, 1, 1), entries[1].m_vColor);

    // The grey background makes the black panel visible. The probes place its left edge between x
    // = 3 and 6 and its lower edge between rows 45 and 50, so it reaches a little beyond the text.
    CPixels pixels = DrawFrame(info, D3DCOLOR_XRGB(64, 64, 64));
    EXPECT_EQ(0u, pixels.Rgb(6, 16));
    EXPECT_EQ(0u, pixels.Rgb(10 + info.GetConsoleWidth() + 3, 45));
    EXPECT_EQ(0x404040u, pixels.Rgb(6, 50));
    EXPECT_EQ(0x404040u, pixels.Rgb(3, 16));

    info.Reset();
    // The cursor goes back to the top given to SetConsole, not to zero.
    EXPECT_EQ(20, info.GetConsoleCursor());
    EXPECT_TRUE(info.GetOverlayBatch().GetEntries().empty());
}

TEST_F(DebugInfoTest, PrintedLinesAreCutAndCleared)
{
    CDebugInfo info;
    EXPECT_FALSE(info.HasConsoleLines());
    // The formatted line is cut to 2046 characters, so the number at its end is lost as well. The
    // next line is not affected.
    info.PrintConsole("%s %d", std::string(3000, 'x').c_str(), 5);
    info.PrintConsole("frame %d", 7);
    ASSERT_TRUE(info.HasConsoleLines());
    EXPECT_EQ(2046u, info.GetConsoleLines().front().size());
    EXPECT_EQ("frame 7", info.GetConsoleLines().back());
    info.Reset();
    EXPECT_FALSE(info.HasConsoleLines());
}

TEST_F(DebugInfoTest, GraphsOutliveResets)
{
    CDebugInfo info;
    for (int frame = 0; frame < 3; ++frame)
    {
        // Reset runs before each value, yet all three values are still there afterwards.
        info.Reset();
        info.AddGraphValue("fps", float(frame + 1));
    }
    ASSERT_NE(nullptr, info.GetGraph("fps"));
    EXPECT_EQ(3u, info.GetGraph("fps")->size());
    // The middle row is 20 + 22 / 2 = 31. The newest value, 3, rises 3 * 2 = 6 to row 25; the one
    // before it stands one pixel to the left and rises 4 to row 27.
    info.DrawGraph(10, 20, 50, 22, "fps", 2.0f, kGreen, kWhite);
    const auto& v = info.GetScreenLines().GetVertices();
    ASSERT_EQ(14u, v.size());  // three bars and four frame lines
    // The newest bar at x + width - 2, from the middle row up by value x scale.
    EXPECT_FLOAT_EQ(58.0f, v[0].x);
    EXPECT_FLOAT_EQ(31.0f, v[0].y);
    EXPECT_FLOAT_EQ(25.0f, v[1].y);
    EXPECT_FLOAT_EQ(57.0f, v[2].x);
    EXPECT_FLOAT_EQ(27.0f, v[3].y);
    EXPECT_EQ(1u, info.GetOverlayBatch().GetEntries().size());
}

TEST_F(DebugInfoTest, LabelsInFrontAreDrawnLineByLine)
{
    CDebugInfo info;
    // The line height of 12 set here is the distance found between the two label lines at the end.
    info.SetConsole(0, 0, 12);
    D3DXMATRIX projection;
    // The view is the identity, so the eye is at the origin and looks along +z. The label at z = 5
    // lands in the middle of the picture, and the one at z = -5 is left out.
    D3DXMatrixPerspectiveFovLH(&projection, D3DX_PI / 2, 1.0f, 1.0f, 100.0f);
    CRenderStateManager::Instance()->SetTransform(D3DTS_PROJECTION, &projection);
    info.AddLabel(D3DXVECTOR3(0, 0, 5), "first\nsecond", kGreen, 1.0f);
    info.AddLabel(D3DXVECTOR3(0, 0, -5), "behind", kRed, 1.0f);
    DrawFrame(info);
    const auto& entries = info.GetLabelBatch().GetEntries();
    // One label with a line break becomes two text entries, and the label behind the eye adds
    // none.
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("first", entries[0].m_strText);
    EXPECT_EQ("second", entries[1].m_strText);
    EXPECT_FLOAT_EQ(64.5f, entries[0].m_fX);
    EXPECT_FLOAT_EQ(12.0f, entries[1].m_fY - entries[0].m_fY);
}

TEST_F(DebugInfoTest, TimedTextStaysForItsTime)
{
    CDebugInfo info;
    info.PrintTimed(2.0f, "%s", "timed");
    // Each Draw takes half a second off the 2 seconds: after three frames 0.5 is left, and the
    // fourth uses it up and removes the text.
    GetGlobalTimer()->SetFrameTime(0.5f);
    for (int frame = 0; frame < 3; ++frame)
    {
        // Reset empties the overlay batch, so the text found there after the draw was put in again
        // from the timed list.
        info.Reset();
        DrawFrame(info);
        ASSERT_EQ(1u, info.GetTimedTexts().size()) << frame;
        EXPECT_EQ("timed", info.GetOverlayBatch().GetEntries().back().m_strText);
    }
    info.Reset();
    DrawFrame(info);
    EXPECT_TRUE(info.GetTimedTexts().empty());
    // The timer is global, so the frame time is set back for whatever runs next.
    GetGlobalTimer()->SetFrameTime(0.0f);
}

TEST_F(DebugInfoTest, ShapesAddTheirLines)
{
    CDebugInfo info;
    const D3DXVECTOR3 o(0, 0, 0);
    D3DXVECTOR3 corners[8];
    struct
    {
        const char* what;
        std::function<void()> add;
        int lines;
    } cases[] = {
        {"line", [&] { info.AddLine(o, D3DXVECTOR3(1, 0, 0), kRed); }, 1},
        {"axis box", [&] { info.AddAxisBox(o, 1, 2, 3, kRed); }, 12},
        {"box corners", [&] { info.AddBoxCorners(corners, kRed); }, 12},
        {"grid 2 x 3", [&] { info.AddGrid(o, 4, 6, 2, 3, kRed); }, 7},
        {"grid 0 x 3", [&] { info.AddGrid(o, 4, 6, 0, 3, kRed); }, 0},
        {"circle", [&] { info.AddCircle(o, 1, D3DXVECTOR3(1, 0, 0), kRed); }, 40},
        {"sphere", [&] { info.AddSphere(o, 1, kRed); }, 120},
        {"diamond", [&] { info.AddDiamond(o, 1, kRed); }, 12},
        {"cone", [&] { info.AddCone(o, D3DXVECTOR3(0, 0, 1), 2, 1, kRed); }, 41},
        {"cylinder", [&] { info.AddCylinder(o, D3DXVECTOR3(0, 0, 1), 2, 1, false, false, kRed); }, 240},
        {"cylinder with spokes", [&] { info.AddCylinder(o, D3DXVECTOR3(0, 0, 1), 2, 1, true, true, kRed, 0.3f); }, 400},
    };
    // The reset keeps the counts of one shape out of the next. Lines share no vertices, so each
    // adds two vertices and two indices: a grid of 2 by 3 cells has 3 + 4 = 7 lines and gives 14
    // of both.
    for (const auto& c : cases)
    {
        info.Reset();
        c.add();
        EXPECT_EQ(2 * c.lines, info.GetLines().GetVertexCount()) << c.what;
        EXPECT_EQ(2 * c.lines, info.GetLines().GetIndexCount()) << c.what;
    }
    info.Reset();
    info.AddArrow(o, D3DXVECTOR3(0, 0, 3), 0.0f, kRed);
    // Arrows go into the triangle list instead of the line list, and their 6 triangles share no
    // corners: 6 * 3 = 18.
    EXPECT_EQ(18, info.GetTriangles().GetVertexCount());
    EXPECT_EQ(6, info.GetTriangles().GetPrimitiveCount());
}

TEST_F(DebugInfoTest, CircleAndBoxGeometry)
{
    CDebugInfo info;
    info.AddCircle(D3DXVECTOR3(1, 2, 3), 2.0f, D3DXVECTOR3(0, 0, 1), kRed);
    const auto& v = info.GetLines().GetVertices();
    // u = (0, 0, 1) x (0, 1, 0) = (-1, 0, 0), v = (0, 0, 1) x u = (0, -1, 0).
    EXPECT_NEAR(-1.0f, v[0].x, 1e-5);
    EXPECT_NEAR(2.0f, v[0].y, 1e-5);
    EXPECT_NEAR(3.0f, v[0].z, 1e-5);
    // Each segment has two vertices, so segment 10 starts at index 20, and 10 of 40 segments are a
    // quarter turn. From the centre (1, 2, 3), the radius 2 along (0, -1, 0) leads to (1, 0, 3).
    EXPECT_NEAR(1.0f, v[20].x, 1e-5);  // segment 10 starts a quarter turn on
    EXPECT_NEAR(0.0f, v[20].y, 1e-5);
    EXPECT_EQ(0xFFFF0000u, v[0].color);

    info.Reset();
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, D3DX_PI / 2);
    rotation._41 = 100.0f;  // the translation is not used
    info.AddBox(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(2, 4, 6), rotation, kRed);
    float maxX = -1e9f, maxY = -1e9f;
    for (const auto& p : info.GetLines().GetVertices())
    {
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    // The half sizes 1 and 2 swap axes under the quarter turn, while the centre is not turned: x
    // reaches 10 + 2 = 12 and y reaches 1. Had the matrix translation been used, x would reach
    // 112.
    EXPECT_NEAR(12.0f, maxX, 1e-4);
    EXPECT_NEAR(1.0f, maxY, 1e-4);
}

TEST_F(DebugInfoTest, ProcessInstanceAndDelete)
{
    // Deleting null is allowed and does nothing visible.
    CDebugInfo::Delete(nullptr);
    CDebugInfo* info = CDebugInfo::Instance();
    EXPECT_EQ(info, CDebugInfo::Instance());
    CDebugInfo::Delete(info);
    // After the delete, the old pointer must not be used, and Instance has to supply an object
    // again. Only non-null is checked, because a new object may get the same address as the old
    // one.
    EXPECT_NE(nullptr, CDebugInfo::Instance());
}
}
