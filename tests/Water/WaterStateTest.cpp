// The water surface's queries and files: the height at a point, the state
// file and the height snapshot (files in the test's folder).
#include "WaterSurface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace
{
// 6 x 4 vertices, cell 10, centred on the origin: x from -30, y from -20.
struct CStateWater
{
    WaterSurface water;
    CStateWater()
    {
        water.OnExtentsChanged(0, 0, 0, 0);
        water.OnSizeChanged(60, 40, 10);
        water.GetStepTimer().SetTime(1.0f);
        water.Update();
    }
};

std::vector<char> ReadAll(const char* name)
{
    std::ifstream in(name, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}
}

TEST(WaterQueries, HeightAtAPointInterpolatesAPlane)
{
    CStateWater s;
    auto& c = s.water.GetCurrentHeights();
    const auto& p = s.water.GetGridPositions();
    // A tilted plane h = 0.01 x + 0.02 y + 1 is reproduced exactly.
    for (size_t i = 0; i < c.size(); ++i)
        c[i] = 0.01f * p[i].x + 0.02f * p[i].y + 1.0f;
    const D3DXVECTOR3 points[] = {{-27, -18, 0}, {-21, -12, 0}, {0, 0, 0}, {13.5f, 7.25f, 0}};
    for (const D3DXVECTOR3& q : points)
        EXPECT_NEAR(0.01f * q.x + 0.02f * q.y + 1.0f, s.water.GetHeightAt(q), 1e-5f) << q.x << "," << q.y;
    EXPECT_EQ(0.0f, s.water.GetHeightAt(D3DXVECTOR3(-100, 0, 0)));
    EXPECT_EQ(0.0f, s.water.GetHeightAt(D3DXVECTOR3(0, 500, 0)));
}

TEST(WaterQueries, InnerBoundsAndDirtyGrid)
{
    WaterSurface fresh;
    float b[6] = {1, 1, 1, 1, 1, 1};
    fresh.GetBounds(true, b);
    for (float v : b)
        EXPECT_EQ(0.0f, v);

    WaterSurface water;
    water.OnExtentsChanged(1, 1, 1, 1);
    water.OnSizeChanged(40, 20, 10);  // inner 4 x 2, total 6 x 4
    water.GetStepTimer().SetTime(1.0f);
    water.Update();
    water.GetBounds(false, b);
    EXPECT_FLOAT_EQ(-20.0f, b[0]);
    EXPECT_FLOAT_EQ(-10.0f, b[1]);
    EXPECT_FLOAT_EQ(10.0f, b[3]);
    EXPECT_FLOAT_EQ(0.0f, b[4]);
}

TEST(WaterStateFile, RoundTripAndRefusals)
{
    CStateWater s;
    s.water.SetStateFlag(true);
    ASSERT_TRUE(s.water.SaveState("water-state.dat"));
    std::vector<char> bytes = ReadAll("water-state.dat");
    ASSERT_EQ(132u + 32u * 5u * 3u, bytes.size());
    EXPECT_EQ(0xFFEEFFEEu, *reinterpret_cast<uint32_t*>(&bytes[0]));
    EXPECT_EQ(1u, *reinterpret_cast<uint32_t*>(&bytes[4]));
    EXPECT_EQ(6, *reinterpret_cast<uint16_t*>(&bytes[8]));
    EXPECT_EQ(4, *reinterpret_cast<uint16_t*>(&bytes[10]));
    EXPECT_EQ(1u, *reinterpret_cast<uint32_t*>(&bytes[12]));

    CStateWater other;
    EXPECT_TRUE(other.water.LoadState("water-state.dat", 0));
    EXPECT_TRUE(other.water.GetStateFlag());

    // A grid of another size, a wrong magic, an empty file, no file.
    WaterSurface bigger;
    bigger.OnExtentsChanged(0, 0, 0, 0);
    bigger.OnSizeChanged(80, 40, 10);
    EXPECT_FALSE(bigger.LoadState("water-state.dat", 0));
    bytes[0] = 0;
    std::ofstream("water-bad.dat", std::ios::binary).write(bytes.data(), bytes.size());
    EXPECT_FALSE(other.water.LoadState("water-bad.dat", 0));
    std::ofstream("water-empty.dat", std::ios::binary).close();
    EXPECT_FALSE(other.water.LoadState("water-empty.dat", 0));
    EXPECT_FALSE(other.water.LoadState("water-missing.dat", 0));
    EXPECT_FALSE(other.water.LoadState("water-missing.dat", 4242));  // no such resource
    // A header that promises more cells than the file holds.
    bytes[0] = static_cast<char>(0xEE);
    bytes.resize(140);
    std::ofstream("water-short.dat", std::ios::binary).write(bytes.data(), bytes.size());
    EXPECT_FALSE(other.water.LoadState("water-short.dat", 0));
}

TEST(WaterStateFile, HeightSnapshotTakesTheFirstFreeName)
{
    remove("water-heights-1.raw");
    remove("water-heights-2.raw");
    CStateWater s;
    s.water.GetCurrentHeights()[7] = 0.75f;
    ASSERT_TRUE(s.water.SaveHeights("water-heights-%d.raw"));
    ASSERT_TRUE(s.water.SaveHeights("water-heights-%d.raw"));
    EXPECT_EQ(8u * 24u, ReadAll("water-heights-2.raw").size());
    // A format that does not take exactly one number is refused.
    EXPECT_FALSE(s.water.SaveHeights("water-%s-%d.raw"));
    EXPECT_FALSE(s.water.SaveHeights("water-heights.raw"));
}
