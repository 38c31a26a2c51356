// The water surface's simulation as numbers: grid sizes from the tuning
// values, the two-buffer wave step with its edges and corners, drops and
// their timing, the per-frame step rule, and the vertex and tangent buffers
// of a small grid. No device is needed: the buffer pools keep CPU copies.

#include "WaterSurface.h"

#include "DownCamera.h"
#include "Engine/Camera.h"
#include "Engine/TuningControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
using TestCommon::CDownCamera;

// A surface of the given size with extents 0, ready to step.
struct CSmallWater
{
    // Declared before the water, so it is destroyed after it: the surface is given the address of
    // this camera.
    CDownCamera anchor;
    WaterSurface water;
    // With extents 0 the grid has just its inner cells, so a test can count from the sizes: 300 x
    // 300 with cell 10 gives 30 x 30 vertices. The grid itself is built later, by the first Update
    // or UpdateMesh.
    CSmallWater(float width, float height, float cellSize, float viscosity = 0.1f)
    {
        water.SetAnchorCamera(&anchor.camera);
        water.OnExtentsChanged(0, 0, 0, 0);
        water.OnSizeChanged(width, height, cellSize);
        water.SetViscosity(viscosity);
        water.SetUpdatesPerSecond(30.0f);
        water.SetZScale(2.0f);
    }
    // One step, due now, without drops.
    void Step()
    {
        // One second is far beyond the 1/30 second interval, yet a single Update still runs one
        // step and not thirty.
        water.GetStepTimer().SetTime(1.0f);
        water.Update();
    }
};

// Compared with exactly 0 it tells whether a whole buffer is untouched, since positive and
// negative heights cannot cancel out. An empty vector gives 0.
float MaxAbs(const std::vector<float>& v)
{
    float m = 0.0f;
    for (float x : v)
        m = std::max(m, std::fabs(x));
    return m;
}
}

// ---- grid size --------------------------------------------------------------------

TEST(WaterGridSize, DefaultsAndShippedValues)
{
    {
        // Nothing is loaded into this tree, so the values are the ones BindTuning falls back to.
        // The grid is four lines larger than its inner part each way: 6 + 4 = 10 and 3 + 4 = 7.
        TuningControl tuning;
        WaterSurface water;
        water.BindTuning(tuning, "Water.Test.");
        EXPECT_EQ(10, water.GetWidth());
        EXPECT_EQ(7, water.GetHeight());
        EXPECT_EQ(6, water.GetInnerColumns());
        EXPECT_EQ(3, water.GetInnerRows());
        EXPECT_FLOAT_EQ(10.0f, water.GetCellSize());
        EXPECT_FLOAT_EQ(0.1f, water.GetViscosity());
        EXPECT_FLOAT_EQ(30.0f, water.GetUpdatesPerSecond());
        EXPECT_FLOAT_EQ(200.0f, water.GetZScale());
        EXPECT_EQ(1u, water.GetWaveSources().size());
    }
    {
        TuningControl tuning;
        ASSERT_TRUE(tuning.LoadResource());
        WaterSurface water;
        water.BindTuning(tuning, "Water.HighQuality.");
        EXPECT_EQ(124, water.GetWidth());
        EXPECT_EQ(48, water.GetHeight());
        // The counts follow from the 124 x 48 grid: 124 x 48 = 5952 vertices, 123 x 47 cells x 6 =
        // 34686 indices, and strides of 36 and 24 bytes give the two sizes below.
        EXPECT_EQ(5952u, water.GetVertexCount());
        EXPECT_EQ(34686u * 2u, water.GetIndexCount() * 2u);
        EXPECT_EQ(214272u, water.GetVertexCount() * WaterSurface::kVertexStride);
        EXPECT_EQ(142848u, water.GetVertexCount() * WaterSurface::kTangentStride);
        EXPECT_FLOAT_EQ(0.006f, water.GetViscosity());
        EXPECT_FLOAT_EQ(7.0f, water.GetNormalScale().x);
        EXPECT_FLOAT_EQ(1.0f, water.GetNormalScale().z);
        ASSERT_EQ(9u, water.GetWaveSources().size());
        const WaveSource& fourth = water.GetWaveSources()[3];
        EXPECT_FLOAT_EQ(3.0f, fourth.fMinSize);
        EXPECT_FLOAT_EQ(7.0f, fourth.fMaxSize);
        EXPECT_FLOAT_EQ(2.0f, fourth.fMinTime);
        EXPECT_FLOAT_EQ(4.0f, fourth.fMaxTime);
    }
}

TEST(WaterGridSize, SmallCellsAndSizesAreRaised)
{
    struct Case
    {
        float width, height, cell;
        int columns, rows;
        float storedCell;
    } cases[] = {
        {60, 30, 10, 6, 3, 10},
        {1, 1, 0.01f, 10, 10, 0.1f},   // cell below 0.1 counts as 0.1
        {5, 50, 10, 1, 5, 10},         // width below the cell counts as the cell
        {100, 3, 10, 10, 1, 10},       // height below the cell counts as the cell
        {65, 32, 10, 6, 3, 10},        // columns keep the ratio after the rows were cut
    };
    // The last case traced: 32 / 10 is cut to 3 rows, the ratio 65 / 32 is about 2.03, and 2.03 x
    // 3 = 6.09 is cut to 6 columns. In the second case the cell is raised to 0.1 first, and 1 /
    // 0.1 gives 10.
    for (const Case& c : cases)
    {
        WaterSurface water;
        water.OnExtentsChanged(0, 0, 0, 0);
        water.OnSizeChanged(c.width, c.height, c.cell);
        EXPECT_EQ(c.columns, water.GetInnerColumns()) << c.width << " " << c.height << " " << c.cell;
        EXPECT_EQ(c.rows, water.GetInnerRows()) << c.width << " " << c.height << " " << c.cell;
        EXPECT_FLOAT_EQ(c.storedCell, water.GetCellSize());
    }
}

TEST(WaterGridSize, ChangingTheSizeResetsTheHeights)
{
    CSmallWater w(100, 100, 10);
    // The first step builds the grid, so the drop below has heights to land in.
    w.Step();
    w.water.AddDropAt(D3DXVECTOR3(0, 0, 0), 5.0f);
    ASSERT_GT(MaxAbs(w.water.GetCurrentHeights()), 0.0f);
    // This marks the grid as dirty; the next step rebuilds it with one more line on each side, 10
    // + 1 + 1 = 12, and with both height buffers at zero.
    w.water.OnExtentsChanged(1, 1, 1, 1);
    EXPECT_TRUE(w.water.IsGridDirty());
    w.Step();
    EXPECT_EQ(12, w.water.GetWidth());
    EXPECT_EQ(0.0f, MaxAbs(w.water.GetCurrentHeights()));
    EXPECT_EQ(0.0f, MaxAbs(w.water.GetPreviousHeights()));
}

TEST(WaterGridSize, GridIsCentredWhereTheAnchorLineMeetsThePlane)
{
    CSmallWater w(40, 20, 10);
    w.Step();
    const auto& p = w.water.GetGridPositions();
    // 4 x 2 vertices. They start at minus half the size and advance by one cell, so x runs -20,
    // -10, 0, 10 and the last vertex lies one cell short of +20.
    ASSERT_EQ(8u, p.size());
    EXPECT_FLOAT_EQ(-20.0f, p.front().x);
    EXPECT_FLOAT_EQ(-10.0f, p.front().y);
    EXPECT_FLOAT_EQ(10.0f, p.back().x);
    EXPECT_FLOAT_EQ(0.0f, p.back().y);
    float bounds[6];
    w.water.SetPosition(100, 200, 30);
    // The bounds hold the minimum x, y, z and then the maximum, here with the surface's position
    // added: 100 - 20 = 80 and 100 + 10 = 110, while flat heights leave z at 30.
    w.water.GetBounds(true, bounds);
    EXPECT_FLOAT_EQ(80.0f, bounds[0]);
    EXPECT_FLOAT_EQ(30.0f, bounds[2]);
    EXPECT_FLOAT_EQ(110.0f, bounds[3]);
}

TEST(WaterGridSize, NoAnchorCameraLaysTheGridAroundTheOrigin)
{
    WaterSurface water;
    water.OnExtentsChanged(0, 0, 0, 0);
    water.OnSizeChanged(20, 20, 10);
    water.GetStepTimer().SetTime(1.0f);
    water.Update();
    ASSERT_EQ(4u, water.GetGridPositions().size());
    // Without a camera the centre is the origin, and half of 20 puts the first vertex at -10.
    EXPECT_FLOAT_EQ(-10.0f, water.GetGridPositions().front().x);
}

// ---- the wave step ----------------------------------------------------------------

TEST(WaterStep, InnerCellFollowsTheWaveRule)
{
    const int W = 5, H = 5;
    std::vector<float> c(W * H, 0.0f), p(W * H, 0.0f);
    c[2 + 2 * W] = 1.0f;
    p[2 + 2 * W] = 0.5f;
    // The new heights are written over the previous ones, so the results are read from p. An inner
    // cell becomes (average of four neighbours - c) + (2 - viscosity) x c - (1 - viscosity) x p,
    // which is 0.45 at the centre. A diagonal neighbour is not part of the average and stays 0.
    WaterSurface::StepHeights(c.data(), p.data(), W, H, 0.1f);
    // Centre: (0 - 1) + (1.9 x 1 - 0.9 x 0.5).
    EXPECT_FLOAT_EQ(-1.0f + 1.9f - 0.45f, p[2 + 2 * W]);
    // A neighbour: 0.25 x 1.
    EXPECT_FLOAT_EQ(0.25f, p[1 + 2 * W]);
    EXPECT_FLOAT_EQ(0.25f, p[2 + 1 * W]);
    EXPECT_FLOAT_EQ(0.0f, p[1 + 1 * W]);
}

TEST(WaterStep, EdgesUseThreeNeighboursAndFixedDampingCornersStay)
{
    const int W = 4, H = 4;
    std::vector<float> c(W * H, 0.0f), p(W * H, 0.0f);
    c[1] = 3.0f;          // top edge
    c[1 + W] = 3.0f;      // its inner neighbour
    c[0] = 7.0f;          // a corner
    p[1] = 1.0f;
    p[0] = 9.0f;
    // The inner rule's factors for viscosity 0.9 would be 1.1 and 0.1 and give about 3.53 at p[1].
    // The edge's fixed 1.5 and 0.5 give about 4.33, which tells the two rules apart.
    WaterSurface::StepHeights(c.data(), p.data(), W, H, 0.9f);
    // ((7 + 0 + 3) / 3 - 3) + (1.5 x 3 - 0.5 x 1), whatever the viscosity.
    EXPECT_FLOAT_EQ((10.0f / 3.0f - 3.0f) + (4.5f - 0.5f), p[1]);
    // The step skips corners, so the old value remains in the buffer, although neighbouring edges
    // do read the corner of the current heights.
    EXPECT_FLOAT_EQ(9.0f, p[0]);
    // Left column, row 1: above (corner 7), below 0, inner (1, 1) 3.
    EXPECT_FLOAT_EQ(10.0f / 3.0f, p[W]);
}

TEST(WaterStep, ADropSpreadsAndIsDamped)
{
    CSmallWater w(300, 300, 10, 0.05f);  // 30 x 30
    w.Step();
    w.water.AddDropAt(D3DXVECTOR3(0, 0, 0), 10.0f);
    // A copy, because the steps below write over both buffers.
    const std::vector<float> start = w.water.GetCurrentHeights();
    int touchedAtStart = 0;
    for (float h : start)
        touchedAtStart += h != 0.0f;
    // The stamp covers 5 x 5 cells without its four corners, and its peak is 0.024 x size 10 =
    // 0.24.
    EXPECT_EQ(21, touchedAtStart);
    EXPECT_FLOAT_EQ(0.24f, MaxAbs(start));

    for (int i = 0; i < 8; ++i)
        w.Step();
    int touched = 0;
    for (float h : w.water.GetCurrentHeights())
        touched += std::fabs(h) > 1e-6f;
    EXPECT_GT(touched, 100) << "the ring spreads";

    // MaxAbs would miss a NaN, because std::max keeps its first argument when the comparison is
    // false. A NaN or an infinity does carry through this sum, so the isfinite check catches it.
    float energy = 0.0f;
    for (int i = 0; i < 400; ++i)
        w.Step();
    for (float h : w.water.GetCurrentHeights())
        energy += h * h;
    EXPECT_LT(MaxAbs(w.water.GetCurrentHeights()), 0.02f) << "the waves die down";
    EXPECT_TRUE(std::isfinite(energy));
    const auto& h = w.water.GetCurrentHeights();
    const int W = w.water.GetWidth(), H = w.water.GetHeight();
    // The corners are never stepped, so they keep the zero they got when the grid was built.
    EXPECT_EQ(0.0f, h[0]);
    EXPECT_EQ(0.0f, h[W - 1]);
    EXPECT_EQ(0.0f, h[(H - 1) * W]);
    EXPECT_EQ(0.0f, h[W * H - 1]);
}

TEST(WaterStep, BuffersSwapEachStep)
{
    CSmallWater w(100, 100, 10);
    w.Step();
    // Addresses are compared, not heights: a step writes into the older buffer and the two then
    // trade places without copying.
    float* current = w.water.GetCurrentHeights().data();
    float* previous = w.water.GetPreviousHeights().data();
    w.Step();
    EXPECT_EQ(previous, w.water.GetCurrentHeights().data());
    EXPECT_EQ(current, w.water.GetPreviousHeights().data());
}

// ---- timing -----------------------------------------------------------------------

TEST(WaterTiming, AStepRunsOnlyWhenDueAndOnlyOnce)
{
    CSmallWater w(100, 100, 10);
    w.Step();
    w.water.AddDropAt(D3DXVECTOR3(0, 0, 0), 10.0f);
    const std::vector<float> before = w.water.GetCurrentHeights();

    // About 0.017 seconds, below the interval of 0.033.
    w.water.GetStepTimer().SetTime(0.5f / 30.0f);  // sooner than 1 / UpdatesPerSecond
    w.water.Update();
    EXPECT_EQ(before, w.water.GetCurrentHeights());

    w.water.GetStepTimer().SetTime(100.0f);  // a long frame: one step
    w.water.Update();
    EXPECT_NE(before, w.water.GetCurrentHeights());
    // The step starts the timer anew instead of taking one interval off the 100 seconds, so no
    // backlog remains and the immediate second Update changes nothing.
    EXPECT_LT(w.water.GetStepTimer().GetTime(), 0.5);
    const std::vector<float> after = w.water.GetCurrentHeights();
    w.water.Update();
    EXPECT_EQ(after, w.water.GetCurrentHeights());
}

TEST(WaterTiming, ClockJumpsMoveEveryNextDropTime)
{
    struct Case
    {
        float last, now;
        bool moved;
    } cases[] = {{10.0f, 5.0f, true}, {10.0f, 12.0f, true}, {10.0f, 10.5f, false}};
    // A clock that goes back by 5 or ahead by 2 shifts the drop times by that amount, so the
    // waiting time is kept: 100 becomes 95 or 102. An advance of 0.5 counts as ordinary running
    // and shifts nothing.
    for (const Case& c : cases)
    {
        CSmallWater w(100, 100, 10);
        // Equal minimum and maximum times leave nothing to chance, so the first drop times are
        // exactly 100 and 200, too late for a drop to fall during the step.
        w.water.AddWaveSource(1, 2, 100, 100, {});
        w.water.AddWaveSource(1, 2, 200, 200, {});
        w.water.GetClockTimer().SetTime(c.now);
        w.water.SetLastClockTime(c.last);
        w.Step();
        const float shift = c.moved ? c.now - c.last : 0.0f;
        EXPECT_FLOAT_EQ(100.0f + shift, w.water.GetWaveSources()[0].dNextDropTime) << c.last << "->" << c.now;
        EXPECT_FLOAT_EQ(200.0f + shift, w.water.GetWaveSources()[1].dNextDropTime);
        EXPECT_FLOAT_EQ(c.now, w.water.GetLastClockTime());
    }
}

TEST(WaterTiming, ASourceDropsOncePerStepAndCatchesUpOneIntervalEach)
{
    CSmallWater w(100, 100, 10);
    w.water.AddWaveSource(2, 2, 1, 1, {});
    w.water.GetWaveSources()[0].dNextDropTime = 0.0f;
    w.water.GetClockTimer().SetTime(5.5f);
    // The last clock time equals the current one, so the step sees no jump and leaves the overdue
    // drop time alone.
    w.water.SetLastClockTime(5.5f);
    srand(7);
    w.Step();
    // The source is 5.5 seconds late, but its time advances by one interval of 1 from the old
    // time, not from the clock. It reaches 1 after this step and 2 after the next, so missed drops
    // come one per step and not in a burst.
    EXPECT_FLOAT_EQ(1.0f, w.water.GetWaveSources()[0].dNextDropTime);
    EXPECT_GT(MaxAbs(w.water.GetPreviousHeights()), 0.0f) << "one drop went in";
    w.Step();
    EXPECT_FLOAT_EQ(2.0f, w.water.GetWaveSources()[0].dNextDropTime);
}

TEST(WaterTiming, DropStampShape)
{
    const int W = 9, H = 9;
    std::vector<float> h(W * H, 0.0f);
    WaterSurface::AddStamp(h.data(), W, H, 4, 4, 1.0f);
    // Cell weights fall off from the centre and are multiplied by the drop's size: 0.024 in the
    // middle, 0.020 beside it, 0.016 diagonally and 0.004 at two cells by one. At two by two the
    // stamp is already 0.
    EXPECT_FLOAT_EQ(0.024f, h[4 + 4 * W]);
    EXPECT_FLOAT_EQ(0.020f, h[5 + 4 * W]);
    EXPECT_FLOAT_EQ(0.016f, h[5 + 5 * W]);
    EXPECT_FLOAT_EQ(0.004f, h[6 + 5 * W]);
    EXPECT_FLOAT_EQ(0.0f, h[6 + 6 * W]);
    EXPECT_FLOAT_EQ(0.0f, h[7 + 4 * W]);
    int touched = 0;
    for (float v : h)
        touched += v != 0.0f;
    EXPECT_EQ(21, touched);
    // Near a corner the cells outside are skipped.
    std::vector<float> corner(W * H, 0.0f);
    // Centred on the corner, the stamp reaches to -2 both ways; those cells have no place in the
    // buffer.
    WaterSurface::AddStamp(corner.data(), W, H, 0, 0, 1.0f);
    EXPECT_FLOAT_EQ(0.024f, corner[0]);
}

TEST(WaterTiming, GridsTooSmallForADropGetNone)
{
    CSmallWater w(50, 50, 10);  // 5 x 5
    w.water.AddWaveSource(5, 5, 1, 1, {});
    w.water.GetWaveSources()[0].dNextDropTime = 0.0f;
    w.water.GetClockTimer().SetTime(0.5f);
    w.water.SetLastClockTime(0.5f);
    w.Step();
    EXPECT_EQ(0.0f, MaxAbs(w.water.GetCurrentHeights()));
    EXPECT_EQ(0.0f, MaxAbs(w.water.GetPreviousHeights()));
    // The drop time moves on from 0 to 1 even though no drop went in, so the source does not stay
    // overdue.
    EXPECT_FLOAT_EQ(1.0f, w.water.GetWaveSources()[0].dNextDropTime);
}

TEST(WaterTiming, PrewarmIsDeterministic)
{
    auto run = [] {
        // The seed has to be set before the sources are added, since their first drop times are
        // drawn from the random numbers too.
        srand(12345);
        CSmallWater w(300, 200, 10);
        w.water.AddWaveSource(1, 3, 0.2f, 0.5f, {});
        w.water.AddWaveSource(2, 4, 0.3f, 0.6f, {});
        w.water.Prewarm(3.0f, 0.03f);
        // Sounds for drops are on again once the prewarm is over.
        EXPECT_TRUE(w.water.GetDropSoundsEnabled());
        return w.water.GetCurrentHeights();
    };
    std::vector<float> a = run(), b = run();
    EXPECT_EQ(a, b);
    // Two flat surfaces would be equal as well, so this shows that drops did fall.
    EXPECT_GT(MaxAbs(a), 0.0f);
}

// ---- wave sources from the tuning tree --------------------------------------------

TEST(WaterWaves, LoweringTheNumberKeepsTheSourcesBeyondIt)
{
    TuningControl tuning;
    *tuning.GetFloat("W.Waves.Number", 3) = 3;
    WaterSurface water;
    water.BindWaves(tuning, "W.");
    ASSERT_EQ(3u, water.GetWaveSources().size());
    EXPECT_TRUE(tuning.Exists("W.Waves.Wave03.MinTime"));
    EXPECT_FLOAT_EQ(3.0f, *tuning.GetValueAddress("W.Waves.Wave02.MaxSize"));
    // Binding again must not reschedule a source: this time is expected unchanged after the second
    // BindWaves, while the new MaxSize of Wave01 is taken over.
    const double next = water.GetWaveSources()[0].dNextDropTime;

    *tuning.GetValueAddress("W.Waves.Number") = 1;
    *tuning.GetValueAddress("W.Waves.Wave01.MaxSize") = 9;
    water.BindWaves(tuning, "W.");
    ASSERT_EQ(3u, water.GetWaveSources().size());
    EXPECT_FLOAT_EQ(9.0f, water.GetWaveSources()[0].fMaxSize);
    EXPECT_FLOAT_EQ(next, water.GetWaveSources()[0].dNextDropTime);

    *tuning.GetValueAddress("W.Waves.Number") = 0;
    water.BindWaves(tuning, "W.");
    EXPECT_EQ(3u, water.GetWaveSources().size());
    water.SetWaveSource(7, 1, 2, 3, 4);  // out of range: nothing
}

TEST(WaterWaves, SelectorAlternatesAndKeepsASingleItem)
{
    // Made-up addresses: the selector hands these pointers back, and the test compares them
    // without following them.
    SoundObject* a = reinterpret_cast<SoundObject*>(0x1000);
    SoundObject* b = reinterpret_cast<SoundObject*>(0x2000);
    CRandomSelector two;
    two.AddItem(a);
    two.AddItem(b);
    srand(3);
    int last = two.ChooseAndCount();
    for (int i = 0; i < 20; ++i)
    {
        int pick = two.ChooseAndCount();
        // With two items, not repeating the last pick means strict alternation, whatever the
        // random numbers are.
        EXPECT_NE(last, pick);
        last = pick;
    }
    CRandomSelector one;
    one.AddItem(a);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(a, one.Choose());
    // An empty selector answers with index -1 and a null pointer, which callers have to expect.
    CRandomSelector none;
    EXPECT_EQ(-1, none.ChooseIndex());
    EXPECT_EQ(nullptr, none.Choose());
}

// ---- heights to the mesh ------------------------------------------------------------

TEST(WaterMesh, SmallGridVerticesTangentsAndIndices)
{
    CSmallWater w(40, 30, 10);  // 4 x 3 vertices
    w.water.SetNormalScale(2.0f, 2.0f, 1.0f);
    w.water.UpdateMesh();
    ASSERT_TRUE(w.water.IsMeshValid());
    ASSERT_TRUE(w.water.HasGeometry());

    const uint32_t* indices = static_cast<const uint32_t*>(w.water.GetIndexBuffer()->Lock(false));
    ASSERT_NE(nullptr, indices);
    // The first two cells, two triangles each. A row has 4 vertices, so the cell at 0 uses 0, 1, 4
    // and 1, 5, 4. All 3 x 2 cells with 6 indices make the 36 below.
    const uint32_t expected[] = {0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 6, 5};
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(expected[i], indices[i]) << i;
    EXPECT_EQ(36u, w.water.GetIndexCount());

    // Heights on the two inner vertices (1, 1) and (2, 1) and around them.
    auto& c = w.water.GetCurrentHeights();
    const int W = 4;
    c[1 + W] = 0.5f;
    c[2 + W] = 0.25f;
    c[0 + W] = 0.1f;
    c[1] = 0.2f;
    c[1 + 2 * W] = -0.2f;
    w.water.UpdateMesh();  // not due: the heights stay

    const WaterVertex* v = static_cast<const WaterVertex*>(w.water.GetVertexBuffer()->Lock(false));
    const WaterTangent* t = static_cast<const WaterTangent*>(w.water.GetTangentBuffer()->Lock(false));
    const WaterVertex& inner = v[1 + W];
    EXPECT_FLOAT_EQ(1.0f, inner.z);  // 0.5 x ZScale 2
    // The slopes come from the neighbours' unscaled heights times the normal scale: left minus
    // right is -0.15 x 2 = -0.3, and the row before minus the row after is 0.4 x 2 = 0.8. The
    // normal stays unnormalised, with z at its scale of 1.
    EXPECT_FLOAT_EQ((0.1f - 0.25f) * 2.0f, inner.nx);
    EXPECT_FLOAT_EQ((0.2f - -0.2f) * 2.0f, inner.ny);
    EXPECT_FLOAT_EQ(1.0f, inner.nz);
    EXPECT_FLOAT_EQ(1.0f, inner.w);
    // Texture coordinates run from 0 to 1 over the gaps between vertices: column 1 of 3 gives 1/3,
    // row 1 of 2 gives 0.5.
    EXPECT_FLOAT_EQ(1.0f / 3.0f, inner.u);
    EXPECT_FLOAT_EQ(0.5f, inner.v);
    const D3DXVECTOR3 n(inner.nx, inner.ny, inner.nz);
    const D3DXVECTOR3 tangent(t[1 + W].tx, t[1 + W].ty, t[1 + W].tz), binormal(t[1 + W].bx, t[1 + W].by, t[1 + W].bz);
    // Tangent and binormal have unit length and stand at right angles to the normal and to each
    // other, although the normal itself is longer than 1. The binormal has no x part.
    EXPECT_NEAR(1.0f, D3DXVec3Length(&tangent), 1e-5f);
    EXPECT_NEAR(1.0f, D3DXVec3Length(&binormal), 1e-5f);
    EXPECT_NEAR(0.0f, D3DXVec3Dot(&tangent, &n), 1e-5f);
    EXPECT_NEAR(0.0f, D3DXVec3Dot(&binormal, &n), 1e-5f);
    EXPECT_NEAR(0.0f, D3DXVec3Dot(&tangent, &binormal), 1e-5f);
    EXPECT_EQ(0.0f, binormal.x);

    // Border vertices keep the static data.
    const WaterVertex& border = v[0];
    EXPECT_FLOAT_EQ(0.0f, border.z);
    EXPECT_FLOAT_EQ(1.0f, border.nz);
    EXPECT_FLOAT_EQ(0.0f, border.u);
    EXPECT_FLOAT_EQ(-20.0f, border.x);
    EXPECT_FLOAT_EQ(1.0f, v[W * 3 - 1].u);
    EXPECT_FLOAT_EQ(1.0f, v[W * 3 - 1].v);
}

TEST(WaterMesh, BuffersOnlyGrow)
{
    CSmallWater w(100, 100, 10);
    w.water.UpdateMesh();
    auto first = w.water.GetVertexBuffer();
    // 25 vertices fit into the buffer made for 100, so it is kept; the 400 further down do not fit
    // and need a new one.
    w.water.OnSizeChanged(50, 50, 10);
    w.water.UpdateMesh();
    EXPECT_EQ(first, w.water.GetVertexBuffer()) << "a smaller grid keeps the buffer";
    w.water.OnSizeChanged(200, 200, 10);
    w.water.UpdateMesh();
    EXPECT_NE(first, w.water.GetVertexBuffer());
    EXPECT_GE(w.water.GetVertexBuffer()->GetSize(), 400u * WaterSurface::kVertexStride);
}

TEST(WaterGridSize, TuningChangesAfterTheSurfaceIsGoneDoNothing)
{
    TuningControl tuning;
    {
        WaterSurface water;
        water.BindTuning(tuning, "Gone.");
    }
    WaterSurface second;
    second.BindTuning(tuning, "Gone.");
    *tuning.GetValueAddress("Gone.Width") = 80.0f;
    // The tree outlives the first surface, so a binding still pointing to it would be called on a
    // destroyed object here. The second surface, bound under the same prefix, takes the new width:
    // 80 / 10 = 8 columns plus the 4 extra.
    tuning.CallBindings();
    EXPECT_EQ(8 + 4, second.GetWidth());
}

TEST(WaterMesh, GridsTooLargeForTheirBuffersAreRefusedWithoutThrowing)
{
    // Byte sizes above 32 bits used to wrap into small buffers and the
    // grid's allocation threw inside the frame.
    struct Case
    {
        float aspect;
        int rows;
        bool drawn;
    } cases[] = {
        {1.0f, 20, true},
        {1.0f, 65535, false},   // 65536^2 vertices: every byte size wraps
        {3.0f, 20000, false},   // 60001 x 20001: the vertex bytes wrap
        {1.0f, 20, true},       // a sane grid after a refused one is drawn again
    };
    // One surface goes through all the cases, so the last one also shows that a refusal leaves
    // nothing behind that blocks a later grid.
    CSmallWater w(40, 30, 10);
    for (const Case& c : cases)
    {
        w.water.SetGridSize(c.aspect, c.rows);
        EXPECT_NO_THROW(w.water.UpdateMesh()) << c.rows;
        EXPECT_EQ(c.drawn, w.water.IsMeshValid()) << c.rows;
        if (!c.drawn)
        {
            // A refused grid reports no vertices, so its size cannot be taken for that of a filled
            // buffer.
            EXPECT_EQ(0u, w.water.GetVertexCount()) << c.rows;
        }
    }
}
