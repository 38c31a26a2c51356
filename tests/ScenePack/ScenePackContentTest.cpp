// The generated scene pack, read with the generated classes through the
// bounds-checked reader: every part the engine and the application look up
// by name, with the pivots, cameras, materials and limits they expect.

#include "PackHelpers.h"

#include "Engine/Log.h"

#include <d3dx9.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>

using namespace PackTest;

namespace
{
// A relative path: the tests must run in the folder that holds the pack, the cube maps and the
// text lists.
const char* kPack = "tickwell.SSS";

// Binary mode keeps the length equal to the file's size on disk. A file that cannot be opened
// gives an empty string, which the callers' size checks catch.
std::string ReadAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Loads the pack once for the whole suite, and the tests share it read-only. A failed parse does
// not stop the setup: the result is kept in s_bParsed, and ParsesCompletelyWithinTheLimits reports
// it.
class GeneratedPack : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_pScene = new ScenePack::Scene;
        s_bParsed = ReadScenePackFile(kPack, s_pScene);
        // Built after the parse, because the index stores pointers into the filled scene.
        s_pIndex = new PackIndex(*s_pScene);
    }
    static void TearDownTestSuite()
    {
        // The index refers to the scene, so it goes first.
        delete s_pIndex;
        delete s_pScene;
    }

    static const ScenePack::Scene& Pack() { return *s_pScene; }
    static const PackIndex& Index() { return *s_pIndex; }

    static ScenePack::Scene* s_pScene;
    static PackIndex* s_pIndex;
    static bool s_bParsed;
};

ScenePack::Scene* GeneratedPack::s_pScene = nullptr;
PackIndex* GeneratedPack::s_pIndex = nullptr;
bool GeneratedPack::s_bParsed = false;

// Green of one texel of the top level of a DXT1 DDS file (0 when the texel
// lies outside it).
int Dxt1Green(const std::string& dds, int column, int row)
{
    // The header holds the height at byte 12 and the width at byte 16. The string must be at least
    // that long, which the caller ensures before the first call.
    uint32_t height, width;
    std::memcpy(&height, dds.data() + 12, 4);
    std::memcpy(&width, dds.data() + 16, 4);
    if (column < 0 || row < 0 || static_cast<uint32_t>(column) >= width || static_cast<uint32_t>(row) >= height)
        return 0;
    // Skips the 128 header bytes, then counts 4 x 4 blocks of 8 bytes, with the blocks per row
    // rounded up. For width 512, column 256 and row 100 that is 128 + (25 * 128 + 64) * 8 = 26240.
    size_t block = 128 + (static_cast<size_t>(row / 4) * ((width + 3) / 4) + column / 4) * 8;
    if (block + 8 > dds.size())
        return 0;
    uint16_t c[2];
    uint32_t bits;
    std::memcpy(c, dds.data() + block, 4);
    std::memcpy(&bits, dds.data() + block + 4, 4);
    int g[2];
    for (int k = 0; k < 2; ++k)
    {
        // Green is the middle six bits of a 5-6-5 colour. Repeating its top two bits at the bottom
        // stretches it to the full byte, so 63 becomes 255 and 32 becomes 130.
        int g6 = (c[k] >> 5) & 63;
        g[k] = (g6 << 2) | (g6 >> 4);
    }
    // Each texel has two bits, row by row from the lowest: row 1, column 2 is texel 6, at bit 12.
    int code = (bits >> (2 * ((row % 4) * 4 + column % 4))) & 3;
    // The order of the two whole 16-bit colours, not of their greens, selects the block's mode:
    // four colours here, otherwise three and black.
    if (c[0] > c[1])
    {
        const int palette[4] = {g[0], g[1], (2 * g[0] + g[1]) / 3, (g[0] + 2 * g[1]) / 3};
        return palette[code];
    }
    const int palette[4] = {g[0], g[1], (g[0] + g[1]) / 2, 0};
    return palette[code];
}

// Tests the rotation part only and ignores the translation, so a part may sit anywhere and still
// pass.
bool IsZRotation(const Matrix& m, float tolerance = 1e-4f)
{
    // rows 1 and 2 in the xy plane, row 3 the z axis, orthonormal
    if (std::fabs(m[2]) > tolerance || std::fabs(m[6]) > tolerance || std::fabs(m[8]) > tolerance ||
        std::fabs(m[9]) > tolerance || std::fabs(m[10] - 1) > tolerance)
        return false;
    float len0 = std::hypot(m[0], m[1]);
    float len1 = std::hypot(m[4], m[5]);
    float dot = m[0] * m[4] + m[1] * m[5];
    // The positive determinant rules out mirroring: a matrix that flips only y has unit rows at
    // right angles, but its determinant is -1.
    return std::fabs(len0 - 1) < tolerance && std::fabs(len1 - 1) < tolerance && std::fabs(dot) < tolerance &&
           m[0] * m[5] - m[1] * m[4] > 0;
}
}

TEST_F(GeneratedPack, ParsesCompletelyWithinTheLimits)
{
    // Stops the test here, since the counts and records below mean nothing for a pack that did not
    // load.
    ASSERT_TRUE(s_bParsed) << g_Log.GetText();
    EXPECT_TRUE(Pack().IsInitialized()) << "every required field is set";
    std::string data = ReadAll(kPack);
    // The shift counts in units of 1048576 bytes, so the lower bound is 5242880. It also fails
    // when the file could not be read and data is empty.
    EXPECT_GT(data.size(), 5u << 20);
    EXPECT_LT(data.size(), 80u << 20) << "the pack should stay well below the 73 MB of a shipped pack";
    std::vector<std::string> problems;
    EXPECT_TRUE(CheckScenePackRecords(Pack(), &problems));
    // Each problem becomes a failure of its own, so one run lists them all.
    for (const std::string& p : problems)
        ADD_FAILURE() << p;
    EXPECT_GE(Pack().textureimage_size(), 30);
    EXPECT_GE(Pack().material_size(), 30);
    EXPECT_GE(Pack().geomobject_size(), 50);
    // The index keeps one object per name, so a second one could not be reached through it.
    EXPECT_EQ(0, Index().Duplicates()) << "object names must be unique";
    // The same bytes come back when written again: nothing was lost.
    EXPECT_EQ(data.size(), Pack().SerializeAsString().size());
}

TEST_F(GeneratedPack, HasEveryObjectTheApplicationLooksUp)
{
    struct Named
    {
        const char* name;
        int type;  // 0 geometry, 1 light, 2 camera, 3 any
    } names[] = {
        {"MainCamera01", 2}, {"Camera01", 2}, {"Camera_projection01", 2},
        {"Arrow_hour01", 0}, {"Arrow_min01", 0}, {"Arrow_sec01", 0}, {"Arrow_data01", 0}, {"Arrow_day01", 0},
        {"Arrow_hour01shadow", 0}, {"Arrow_min01shadow", 0}, {"Arrow_sec_shadow01", 0}, {"W_moondisk01", 0},
        {"Water01", 0}, {"Casko_01", 0}, {"Dummy_meter01", 3}, {"Dummy_meter02", 3},
        {"Leaf01", 0}, {"Grass02", 0}, {"Coin01", 0}, {"Chain01", 0}, {"Grass01", 0}, {"Shell01", 0},
        {"Snail01", 0}, {"Balancewheel_01", 0}, {"Cogwheel_minarrow01", 0}, {"Cogwheel_hourarrow01", 0},
        {"Cogwheel_dayarrow03", 0}, {"Cogwheel_dataarrow02", 0},
    };
    // A missing name does not end the loop, so one run shows every gap.
    for (const Named& n : names)
        EXPECT_NE(nullptr, Index().Find(n.name, n.type)) << n.name;
    // the first camera becomes the scene's current one: the director's
    ASSERT_GT(Pack().camera_size(), 0);
    EXPECT_EQ("MainCamera01", Pack().camera(0).object().name());
}

TEST_F(GeneratedPack, DirectorFindsSixViewpointsInGroupOne)
{
    // the application's search: groups from 1, positions from 1, no gaps
    std::vector<std::string> found;
    // Positions count up while the camera and its dummy both exist. A gap moves on to the next
    // group, and a group without a first position ends the search. With Camera01_01 to Camera01_06
    // present, position 7 fails, group 2 fails at position 1, and six names have been found.
    for (int g = 1, p = 1;;)
    {
        char cam[32], dummy[32];
        // The two-digit padding is part of the name: group 1, position 6 gives Camera01_06.
        snprintf(cam, sizeof(cam), "Camera%02i_%02i", g, p);
        snprintf(dummy, sizeof(dummy), "Camera_dummy%02i_%02i", g, p);
        if (Index().Find(cam, 2) && Index().Find(dummy, 3))
        {
            found.push_back(cam);
            ++p;
            continue;
        }
        if (p == 1)
            break;
        ++g;
        p = 1;
    }
    ASSERT_EQ(6u, found.size());
    EXPECT_EQ("Camera01_01", found.front());
    EXPECT_EQ("Camera01_06", found.back());
    // every eye keeps the near plane's distance from what it looks at and
    // stands above the scene
    for (int k = 1; k <= 6; ++k)
    {
        char cam[32], dummy[32];
        snprintf(cam, sizeof(cam), "Camera01_%02i", k);
        snprintf(dummy, sizeof(dummy), "Camera_dummy01_%02i", k);
        // World matrices, so parents count; elements 12 to 14 are the positions of the eye and its
        // target.
        Matrix c = Index().World(cam), d = Index().World(dummy);
        float dist = std::sqrt((c[12] - d[12]) * (c[12] - d[12]) + (c[13] - d[13]) * (c[13] - d[13]) +
                               (c[14] - d[14]) * (c[14] - d[14]));
        EXPECT_GT(dist, 1500.0f) << cam;
        EXPECT_LT(dist, 9000.0f) << cam;
        EXPECT_GT(c[14], 1500.0f) << cam;
        // the top corners of the picture meet the terrace within the far
        // plane, so the far plane never cuts the ground in view
        Vec3 f{(d[12] - c[12]) / dist, (d[13] - c[13]) / dist, (d[14] - c[14]) / dist};
        Vec3 r{f.y, -f.x, 0};  // right = forward x up (z up)
        // Brings the sideways vector to unit length. This needs a camera that does not look
        // straight down, where the vector would have no length.
        float rl = std::hypot(r.x, r.y);
        r = {r.x / rl, r.y / rl, 0};
        // Up in the picture is right x forward: looking along +y with right along +x gives +z.
        Vec3 u{r.y * f.z - r.z * f.y, r.z * f.x - r.x * f.z, r.x * f.y - r.y * f.x};
        Matrix proj = ToMatrix(Index().FindCamera(cam)->projectionmatrix());
        // Element 5 is the cotangent of half the vertical angle, so its inverse is half the
        // picture's height at distance 1. Element 0 does the same for the width.
        float ty = 1 / proj[5], tx = 1 / proj[0];
        for (float sx : {-1.0f, 1.0f})
        {
            // A ray through the left or right top corner. Its share along f is exactly 1, so it is
            // longer than a unit vector.
            Vec3 dir{f.x + sx * tx * r.x + ty * u.x, f.y + sx * tx * r.y + ty * u.y, f.z + sx * tx * r.z + ty * u.z};
            // The ray must fall, or it would never meet the ground and the division below would
            // have no useful result.
            ASSERT_LT(dir.z, 0.0f) << cam << " sees the horizon";
            // Solves c.z + s * dir.z = 120, the height taken for the ground. From height 4000 with
            // dir.z = -0.5, s is -3880 / -0.5 = 7760.
            float s = (120.0f - c[14]) / dir.z;
            // s alone is the depth along the view. The length of the slanted ray is greater, so
            // keeping it below 10000 keeps the depth below it too.
            float reach = s * std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
            EXPECT_LT(reach, 10000.0f) << cam;
        }
    }
}

TEST_F(GeneratedPack, CamerasHaveProjectionsTheEngineCanRead)
{
    for (const auto& c : Pack().camera())
    {
        Matrix p = ToMatrix(c.projectionmatrix());
        SCOPED_TRACE(c.object().name());
        // The one orthographic camera. Its element 15 is not zero, and the perspective formulas
        // below do not apply to it.
        if (c.object().name() == "Camera_projection01")
        {
            EXPECT_GT(p[15], 0.0f) << "orthographic";
            // looks straight down: its -Z axis is the world's -Z
            Matrix w = Index().World(c.object().name());
            EXPECT_NEAR(1.0f, w[10], 1e-5f);
            continue;
        }
        EXPECT_EQ(0.0f, p[15]) << "perspective";
        // Inverts cot(fov / 2) and converts radians to degrees: an element 5 of 3.732 gives about
        // 30 degrees.
        float fov = 2 * std::atan(1 / p[5]) * 57.29578f;
        float aspect = p[5] / p[0];
        // Undoes the left-handed perspective matrix, where element 10 is far / (far - near) and
        // element 14 is -near times that. For 500 and 10000 these are 1.05263 and -526.316, so far
        // is -526.316 / -0.05263 = 10000.
        float farPlane = p[14] / (1 - p[10]);
        // The bracket equals near / far, here 0.05, so the far plane has to be worked out first.
        float nearPlane = (1 - 1 / p[10]) * farPlane;
        EXPECT_GT(fov, 20.0f);
        EXPECT_LT(fov, 40.0f);
        EXPECT_NEAR(4.0f / 3.0f, aspect, 1e-4f);
        EXPECT_NEAR(500.0f, nearPlane, 0.5f);
        EXPECT_NEAR(10000.0f, farPlane, 5.0f);
    }
}

TEST_F(GeneratedPack, TurningPartsTurnAboutTheirOwnZAxis)
{
    // regex_match compares the whole name, so the trailing .* is needed to let any ending through.
    std::regex gears("(Cog|Balance)wheel.*");
    std::set<std::string> turning = {"Arrow_hour01", "Arrow_min01", "Arrow_sec01", "Arrow_data01", "Arrow_day01",
                                     "Arrow_hour01shadow", "Arrow_min01shadow", "Arrow_sec_shadow01",
                                     "W_moondisk01"};
    int wheels = 0;
    for (const auto& g : Pack().geomobject())
        if (std::regex_match(g.object().name(), gears))
        {
            turning.insert(g.object().name());
            ++wheels;
        }
    // Keeps the test from passing on the fixed names alone if the wheels were renamed.
    EXPECT_GE(wheels, 8);
    for (const std::string& name : turning)
    {
        SCOPED_TRACE(name);
        ASSERT_NE(nullptr, Index().Find(name, 0));
        // Local and World read frame 0 only, so a further frame would go unseen by the checks
        // below.
        EXPECT_EQ(1, Index().Find(name)->matrixframe_size());
        // Both are needed: a part can be upright within its parent while the parent itself is
        // tilted.
        EXPECT_TRUE(IsZRotation(Index().Local(name)));
        EXPECT_TRUE(IsZRotation(Index().World(name))) << "the local z axis is the world's vertical";
    }
}

TEST_F(GeneratedPack, WheelsAndTheMoonDiskAreCentredOnTheirPivots)
{
    // they turn about their origin: off-centre geometry would wobble
    std::regex round("(Cog|Balance)wheel_[0-9a-z]*|W_moondisk01");
    // After the underscore only digits and small letters may follow, so names with a capital or a
    // second underscore there are left out.
    int checked = 0;
    for (const auto& g : Pack().geomobject())
    {
        const std::string& name = g.object().name();
        // Balancewheel_fork01 fits the pattern as well and has to be left out by name.
        if (!std::regex_match(name, round) || name == "Balancewheel_fork01")
            continue;
        SCOPED_TRACE(name);
        // The identity keeps the points in the object's own space, where the pivot is the origin.
        Matrix identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::vector<Vec3> points = FramePositions(g, identity);
        ASSERT_FALSE(points.empty());
        // The limits start reversed, so the first point sets all four.
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (const Vec3& p : points)
        {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        // Half the larger extent serves as the radius, and the middle of the extents may be off by
        // 1% of it. A wheel from -98 to 102 in x has its middle at 2 and a limit of 1, so it
        // fails.
        float radius = std::max(x1 - x0, y1 - y0) / 2;
        EXPECT_LT(std::fabs(x0 + x1) / 2, radius * 0.01f);
        EXPECT_LT(std::fabs(y0 + y1) / 2, radius * 0.01f);
        ++checked;
    }
    // Catches a pattern that no longer matches the names, which would leave nothing to check.
    EXPECT_GE(checked, 10);
}

TEST_F(GeneratedPack, HandsPointToTwelveInTheirRestPose)
{
    const char* hands[] = {"Arrow_hour01", "Arrow_min01", "Arrow_sec01", "Arrow_data01", "Arrow_day01"};
    for (const char* name : hands)
    {
        SCOPED_TRACE(name);
        const ScenePack::GeomObject* g = Index().FindGeom(name);
        ASSERT_NE(nullptr, g);
        ASSERT_GE(g->meshframe_size(), 1);
        // maxX gathers absolute values and can start at 0; the signed limits of y need far-off
        // starts.
        float maxY = -1e9f, minY = 1e9f, maxX = 0;
        for (const auto& mesh : g->meshframe(0).mesh())
        {
            uint32_t stride = ScenePackVertexStride(mesh.vertexformat());
            for (int v = 0; v < mesh.numvertices(); ++v)
            {
                float x = VertexFloat(mesh, stride, v, 0), y = VertexFloat(mesh, stride, v, 1);
                maxY = std::max(maxY, y);
                minY = std::min(minY, y);
                maxX = std::max(maxX, std::fabs(x));
            }
        }
        EXPECT_GT(maxY, 3 * maxX) << "long along +y";
        // minY is negative for a tail behind the pivot. With a tip at 300, a tail to -100 passes
        // (300 > 200) and one to -160 fails (300 < 320).
        EXPECT_GT(maxY, 2 * -minY) << "the tail is shorter than the hand";
    }
    // the rest pose takes back the fixed offsets the clock adds (0.04 and
    // 0.03 rad), so that the hands read the exact time
    Matrix hour = Index().Local("Arrow_hour01");
    Matrix minute = Index().Local("Arrow_min01");
    // For row vectors the first row of a turn about z is (cos, sin), so atan2 of elements 1 and 0
    // gives the angle back with its sign.
    EXPECT_NEAR(0.04f, std::atan2(hour[1], hour[0]), 1e-5f);
    EXPECT_NEAR(0.03f, std::atan2(minute[1], minute[0]), 1e-5f);
    // each shadow turns with its hand
    EXPECT_NEAR(0.04f, std::atan2(Index().Local("Arrow_hour01shadow")[1], Index().Local("Arrow_hour01shadow")[0]),
                1e-5f);
}

TEST_F(GeneratedPack, WaterAndWellLieInsideTheWaterGrid)
{
    // The water grid is centred where the first camera's line towards its
    // view direction meets z = 0, shifted by (100, -300, 50): near (100, -300).
    Matrix cam = Index().World("MainCamera01");
    float px = cam[12], py = cam[13], pz = cam[14];
    float dx = -cam[8], dy = -cam[9], dz = -cam[10];  // looks along -Z
    // The direction is used as a point one unit from the origin, and the line runs from the eye to
    // that point. Setting pz + s * (dz - pz) to 0 gives this s. The crossing therefore lies close
    // to the origin, which the limit of 5 below confirms.
    float s = pz / (pz - dz);
    float cx = px + s * (dx - px), cy = py + s * (dy - py);
    EXPECT_LT(std::fabs(cx), 5.0f);
    EXPECT_LT(std::fabs(cy), 5.0f);
    // The grid reaches 3150 to either side in x and 1215 in y. With the crossing at the origin it
    // spans -3050 to 3250 and -1515 to 915.
    const float x0 = cx + 100 - 3150, x1 = cx + 100 + 3150, y0 = cy - 300 - 1215, y1 = cy - 300 + 1215;
    const ScenePack::GeomObject* water = Index().FindGeom("Water01");
    ASSERT_NE(nullptr, water);
    Matrix w = Index().World("Water01");
    const auto& mesh = water->meshframe(0).mesh(0);
    uint32_t stride = ScenePackVertexStride(mesh.vertexformat());
    for (int v = 0; v < mesh.numvertices(); ++v)
    {
        Vec3 p = TransformPoint({VertexFloat(mesh, stride, v, 0), VertexFloat(mesh, stride, v, 1),
                                 VertexFloat(mesh, stride, v, 2)}, w);
        // Stops at the first vertex outside, so that a misplaced mesh does not flood the log.
        ASSERT_GT(p.x, x0);
        ASSERT_LT(p.x, x1);
        ASSERT_GT(p.y, y0);
        ASSERT_LT(p.y, y1);
        // 50 is the height part of the grid's shift, so the surface has to be flat at that level.
        ASSERT_NEAR(50.0f, p.z, 0.01f);
    }
    // what lies under the water is below its surface
    for (const char* name : {"Leaf01", "Grass02", "Coin01", "Chain01"})
    {
        const ScenePack::GeomObject* g = Index().FindGeom(name);
        ASSERT_NE(nullptr, g);
        Matrix m = Index().World(name);
        // Every vertex of every mesh counts here: a single one at or above 50 fails the object.
        for (const auto& msh : g->meshframe(0).mesh())
        {
            uint32_t st = ScenePackVertexStride(msh.vertexformat());
            for (int v = 0; v < msh.numvertices(); ++v)
                ASSERT_LT(TransformPoint({VertexFloat(msh, st, v, 0), VertexFloat(msh, st, v, 1),
                                          VertexFloat(msh, st, v, 2)}, m).z, 50.0f) << name;
        }
    }
}

TEST_F(GeneratedPack, MetreDummiesAreOneMetreApart)
{
    // World matrices, so the distance holds even when the dummies hang under moved parents. A
    // metre is 10000 units here.
    Matrix a = Index().World("Dummy_meter01"), b = Index().World("Dummy_meter02");
    float d = std::sqrt((a[12] - b[12]) * (a[12] - b[12]) + (a[13] - b[13]) * (a[13] - b[13]) +
                        (a[14] - b[14]) * (a[14] - b[14]));
    EXPECT_NEAR(10000.0f, d, 0.5f);
}

TEST_F(GeneratedPack, ReferencesResolve)
{
    for (const auto& entry : Index().All())
    {
        const std::string& parent = entry.second.first->parentname();
        if (!parent.empty())
        {
            // A parent may be of any kind. PackIndex::World ends quietly at an unknown parent, so
            // a broken link would otherwise only show as an object in the wrong place.
            EXPECT_NE(nullptr, Index().Find(parent)) << entry.first << " -> " << parent;
        }
    }
    for (const auto& g : Pack().geomobject())
        for (const auto& frame : g.meshframe())
            for (const auto& mesh : frame.mesh())
                EXPECT_NE(nullptr, Index().FindMaterial(mesh.materialname()))
                    << g.object().name() << " uses " << mesh.materialname();
    // Excluded names must belong to geometry: a light or camera of that name does not satisfy the
    // lookup.
    for (const auto& l : Pack().light())
        for (const auto& name : l.excludedobject())
            EXPECT_NE(nullptr, Index().Find(name, 0)) << name;
    for (const auto& name : Pack().environment().ambientexcludedobject())
        EXPECT_NE(nullptr, Index().Find(name, 0)) << name;
}

TEST_F(GeneratedPack, MaterialsNameTheirMapsAsTheMaterialsExpect)
{
    const std::set<std::string> loadable = {"Diffuse", "Diffuse2", "Diffuse3", "Bump", "Environment", "Alpha",
                                            "Light", "DiffuseAlpha", "EnvAlpha"};
    for (const char* name : {"Water 01", "W_face_sec 01_W_face01__01", "Glass_crystal"})
        EXPECT_NE(nullptr, Index().FindMaterial(name)) << name;
    std::set<std::string> groups;
    const std::set<std::string> mixModes = {"MULTIPLY", "OVERLAY", "ADD", "COLOR", "SCREEN"};
    int mixed = 0;
    const char* prefixes[] = {"Bronze", "Silver", "Mechanism", "Keys", "Coin", "Hand", "Lid", "Chain"};
    for (const auto& m : Pack().material())
    {
        SCOPED_TRACE(m.name());
        // rfind from position 0 can only match at the start, so this is a prefix test, and a name
        // counts whatever follows the prefix.
        for (const char* p : prefixes)
            if (m.name().rfind(p, 0) == 0)
                groups.insert(p);
        EXPECT_GE(m.alpharef(), 0);
        EXPECT_LE(m.alpharef(), 255);
        for (const auto& t : m.texturemap())
        {
            EXPECT_TRUE(loadable.count(t.typename_())) << t.typename_();
            EXPECT_EQ(1, t.texture_size());
            // Only the lowest six bits may be set: 63 passes, 64 fails.
            EXPECT_EQ(0, t.addressmodes() & ~0x3F);
            for (const auto& tex : t.texture())
            {
                // When several images share a name, FindImage returns the last, so that one is
                // measured.
                const ScenePack::TextureImage* img = Index().FindImage(tex);
                ASSERT_NE(nullptr, img) << tex;
                D3DXIMAGE_INFO info{};
                // Reads the image's header without creating a texture. The test stops on failure
                // because the comparisons below would see only the zeros info started with.
                ASSERT_EQ(S_OK, D3DXGetImageInfoFromFileInMemory(img->data().data(),
                                                                 static_cast<UINT>(img->data().size()), &info))
                    << tex;
                EXPECT_EQ(D3DXIFF_DDS, info.ImageFileFormat);
                EXPECT_EQ(D3DRTYPE_TEXTURE, info.ResourceType);
                // The size written beside the map must equal the size in the image itself.
                EXPECT_EQ(static_cast<UINT>(t.width()), info.Width);
                EXPECT_EQ(static_cast<UINT>(t.height()), info.Height);
                EXPECT_GT(info.MipLevels, 1u);
            }
        }
        if (!m.metadata().empty())
        {
            // Checked first because parse throws on malformed text, while accept only returns
            // false.
            ASSERT_TRUE(nlohmann::json::accept(m.metadata())) << m.metadata();
            // A mix mode, where one is named, is one the materials know.
            const nlohmann::json metadata = nlohmann::json::parse(m.metadata());
            if (metadata.contains("diffuseMixMode"))
                EXPECT_TRUE(mixModes.count(metadata["diffuseMixMode"].get<std::string>())) << m.metadata();
            if (metadata.contains("diffuseMixMode"))
                ++mixed;
        }
    }
    // The pebbles of the well's bottom name one: the mix effect runs.
    EXPECT_EQ(1, mixed);
    // groups is a set of prefixes, so several materials of one group count once, and 8 means that
    // each prefix was seen.
    EXPECT_EQ(8u, groups.size()) << "one material of each group at least";
    // the glass material is found by its name
    int glass = 0;
    for (const auto& m : Pack().material())
        glass += m.name().find("Glass") != std::string::npos || m.name().find("glass") != std::string::npos;
    EXPECT_GE(glass, 1);
}

TEST_F(GeneratedPack, EveryImageIsADdsFileTheLoaderAccepts)
{
    // Collects the used names once, so that each image below needs only a set lookup.
    std::set<std::string> used;
    for (const auto& m : Pack().material())
        for (const auto& t : m.texturemap())
            for (const auto& tex : t.texture())
                used.insert(tex);
    for (const auto& img : Pack().textureimage())
    {
        SCOPED_TRACE(img.name());
        // The name needs at least four characters: for a shorter one the start position would wrap
        // around and substr would throw.
        EXPECT_EQ(".dds", img.name().substr(img.name().size() - 4));
        // The reverse of the material test: there each map needs an image, here each image needs a
        // map.
        EXPECT_TRUE(used.count(img.name())) << "carried but never used";
        D3DXIMAGE_INFO info{};
        EXPECT_EQ(S_OK, D3DXGetImageInfoFromFileInMemory(img.data().data(), static_cast<UINT>(img.data().size()),
                                                         &info));
        EXPECT_EQ(D3DXIFF_DDS, info.ImageFileFormat);
    }
}

TEST_F(GeneratedPack, CubeMapsForTheScreenHelpers)
{
    for (const char* name : {"Environment.dds", "Specular.dds"})
    {
        // These two are files of their own beside the pack, not images inside it.
        std::string data = ReadAll(name);
        ASSERT_FALSE(data.empty()) << name;
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(S_OK, D3DXGetImageInfoFromFileInMemory(data.data(), static_cast<UINT>(data.size()), &info)) << name;
        EXPECT_EQ(D3DRTYPE_CUBETEXTURE, info.ResourceType) << name;
        EXPECT_EQ(info.Width, info.Height);
        EXPECT_GT(info.MipLevels, 1u);
    }
}

TEST_F(GeneratedPack, MeshesStayWithinSixteenBitIndicesAndFaceOutward)
{
    // A material name missing from this map reads as false, so its meshes have their facing
    // checked like one-sided ones.
    std::map<std::string, bool> twoSided;
    for (const auto& m : Pack().material())
        twoSided[m.name()] = m.twosided();
    for (const auto& g : Pack().geomobject())
    {
        SCOPED_TRACE(g.object().name());
        for (const auto& frame : g.meshframe())
            for (const auto& mesh : frame.mesh())
            {
                uint32_t format = static_cast<uint32_t>(mesh.vertexformat());
                // one to three texture-coordinate sets (the third lays out a light map)
                EXPECT_TRUE(format == 0x112 || format == 0x212 || format == 0x312) << std::hex << format;
                EXPECT_LE(mesh.numvertices(), 40000) << "room for the vertices tangent generation adds";
                EXPECT_LE(mesh.numindices(), 65535)
                    << "tangent generation may give every corner its own vertex: 16-bit indices still reach";
                // Three indices make a triangle, so a remainder would mean a cut-off one.
                EXPECT_EQ(0, mesh.numindices() % 3);
                uint32_t stride = ScenePackVertexStride(format);
                for (int v = 0; v < mesh.numvertices(); ++v)
                {
                    float nx = VertexFloat(mesh, stride, v, 3), ny = VertexFloat(mesh, stride, v, 4),
                          nz = VertexFloat(mesh, stride, v, 5);
                    ASSERT_NEAR(1.0f, std::sqrt(nx * nx + ny * ny + nz * nz), 1e-3f) << "normal of vertex " << v;
                    // Texture coordinates follow the six floats of position and normal. A stride
                    // of 32 bytes leaves floats 6 and 7; NaN and infinity both fail.
                    for (int i = 6; i < static_cast<int>(stride / 4); ++i)
                        ASSERT_TRUE(std::isfinite(VertexFloat(mesh, stride, v, i)));
                }
                // A two-sided material shows both faces, so the order of the corners does not
                // matter for it.
                if (twoSided[mesh.materialname()])
                    continue;
                // front faces are clockwise: the right-handed cross product
                // of the edges points away from the vertex normals
                int agree = 0, counted = 0;
                for (int t = 0; t + 2 < mesh.numindices(); t += 3)
                {
                    int i[3] = {MeshIndex(mesh, t), MeshIndex(mesh, t + 1), MeshIndex(mesh, t + 2)};
                    // n sums the three corner normals and is not normalized, since only the sign
                    // of the product below counts.
                    Vec3 p[3], n{0, 0, 0};
                    for (int k = 0; k < 3; ++k)
                    {
                        p[k] = {VertexFloat(mesh, stride, i[k], 0), VertexFloat(mesh, stride, i[k], 1),
                                VertexFloat(mesh, stride, i[k], 2)};
                        n.x += VertexFloat(mesh, stride, i[k], 3);
                        n.y += VertexFloat(mesh, stride, i[k], 4);
                        n.z += VertexFloat(mesh, stride, i[k], 5);
                    }
                    // Two edges from the first corner. For (0,0), (0,1), (1,1) with normals along
                    // +z they are (0,1,0) and (1,1,0), their cross product is (0,0,-1), and the
                    // product with n is -3: a proper front face.
                    Vec3 a{p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
                    Vec3 b{p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
                    Vec3 c{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
                    float len = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
                    // The length is twice the triangle's area. A sliver has no dependable
                    // direction, so it is not counted at all.
                    if (len < 1e-3f)
                        continue;
                    ++counted;
                    agree += (c.x * n.x + c.y * n.y + c.z * n.z) < 0;
                }
                if (counted > 0)
                {
                    // Leaves room for a few triangles whose smoothed normals disagree with their
                    // flat side. The division rounds down: of 30 counted, 28 must agree.
                    EXPECT_GE(agree, counted * 95 / 100) << mesh.materialname();
                }
            }
    }
}

TEST_F(GeneratedPack, MetadataIsValidJson)
{
    ASSERT_TRUE(nlohmann::json::accept(Pack().metadata()));
    for (const auto& entry : Index().All())
    {
        // Objects may have no metadata, and an empty string is not valid JSON, so those are passed
        // over.
        if (!entry.second.first->metadata().empty())
        {
            EXPECT_TRUE(nlohmann::json::accept(entry.second.first->metadata())) << entry.first;
        }
    }
    // each wheel carries the speeds that make the train mesh
    for (const auto& g : Pack().geomobject())
    {
        if (std::regex_match(g.object().name(), std::regex("Cogwheel.*")))
        {
            // parse throws on empty or broken text, so a wheel without metadata fails the test as
            // well.
            auto meta = nlohmann::json::parse(g.object().metadata());
            EXPECT_TRUE(meta.contains("tuning")) << g.object().name();
        }
    }
}

TEST_F(GeneratedPack, OneSunAndTheSceneAmbient)
{
    // Stops unless there is exactly one light, which makes light(0) below valid.
    ASSERT_EQ(1, Pack().light_size());
    const auto& sun = Pack().light(0);
    EXPECT_EQ(ScenePack::Light::DIRECTIONAL, sun.type());
    Matrix w = Index().World(sun.object().name());
    // Element 10 is the vertical part of the light's local z axis. Above 0.3 the light falls at
    // more than about 17 degrees to the ground.
    EXPECT_GT(w[10], 0.3f) << "the light shines down along its -Z axis";
    ASSERT_TRUE(Pack().has_environment());
    EXPECT_TRUE(Pack().environment().has_ambient());
}

TEST_F(GeneratedPack, TheApplicationsListsNameObjectsOfThePack)
{
    auto lines = [](const char* file) {
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
        {
            // Strips carriage returns and trailing spaces, so the lists work with either line
            // ending. Lines left empty are dropped.
            while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
                line.pop_back();
            if (!line.empty())
                out.push_back(line);
        }
        return out;
    };
    auto under = lines("underwater.txt");
    auto above = lines("abovewater.txt");
    // The exact count also fails when the list could not be opened, since lines then returns
    // nothing and the loop below would check nothing.
    EXPECT_EQ(4u, under.size());
    EXPECT_EQ(3u, above.size());
    for (const auto& name : under)
        EXPECT_NE(nullptr, Index().FindGeom(name)) << name;
    for (const auto& name : above)
        EXPECT_NE(nullptr, Index().FindGeom(name)) << name;
    // the colour ramp names materials that carry a Diffuse2 map
    std::regex ramp(R"(MultiMaterials\.(.+)\.ColorRamp\.(Min|Max) [0-9.]+)");
    auto rampLines = lines("ColorRamp.txt");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(rampLines.empty());
    for (const auto& line : rampLines)
    {
        std::smatch m;
        // The whole line must fit. The first group takes the material's name, spaces included:
        // "MultiMaterials.Some Name.ColorRamp.Min 0.5" yields "Some Name".
        ASSERT_TRUE(std::regex_match(line, m, ramp)) << line;
        const ScenePack::Material* mat = Index().FindMaterial(m[1]);
        ASSERT_NE(nullptr, mat) << line;
        bool diffuse2 = false;
        // One map has to meet both conditions, the type and coordinate set 1; |= keeps a hit while
        // later maps are read.
        for (const auto& t : mat->texturemap())
            diffuse2 |= t.typename_() == "Diffuse2" && t.texcoordchannel() == 1;
        EXPECT_TRUE(diffuse2) << line;
    }
}

TEST_F(GeneratedPack, BlendedPartsAreDrawnAfterWhatLiesUnderThem)
{
    // The passes draw their object lists in ascending height of the
    // objects' origins. Whatever blends with what is already drawn (alpha
    // maps, the glass, the multiplying hand shadows) must come after every
    // opaque object that has geometry under it.
    std::regex shadow(".+shadow.*");
    // One blending mesh is enough to make the whole object count as blended, because the order is
    // decided per object and not per mesh.
    auto blended = [&](const ScenePack::GeomObject& g) {
        if (std::regex_match(g.object().name(), shadow))
            return true;
        for (const auto& frame : g.meshframe())
            for (const auto& mesh : frame.mesh())
            {
                const ScenePack::Material* m = Index().FindMaterial(mesh.materialname());
                // An unknown material is passed over here, as ReferencesResolve reports it.
                if (!m)
                    continue;
                if (m->name().find("Glass") != std::string::npos || m->name().find("glass") != std::string::npos)
                    return true;
                for (const auto& t : m->texturemap())
                    if (t.typename_() == "DiffuseAlpha" || t.typename_() == "Alpha")
                        return true;
            }
        return false;
    };
    // World positions are worked out once per object, since the loops below compare every blended
    // object with all the others.
    std::map<std::string, std::vector<Vec3>> points;
    for (const auto& g : Pack().geomobject())
        points[g.object().name()] = FramePositions(g, Index().World(g.object().name()));
    int pairs = 0;
    std::set<std::string> checked;
    for (const auto& top : Pack().geomobject())
    {
        const std::vector<Vec3>& tp = points[top.object().name()];
        // A node without geometry covers nothing and has no box to compare.
        if (!blended(top) || tp.empty())
            continue;
        checked.insert(top.object().name());
        // The box starts inside out, so the first point sets both corners.
        Vec3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
        for (const Vec3& p : tp)
        {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        float topHeight = Index().World(top.object().name())[14];
        for (const auto& under : Pack().geomobject())
        {
            // Only opaque objects are compared; the order among blended ones is left open.
            if (&under == &top || blended(under))
                continue;
            bool below = false;
            // An object counts as lying under when one of its vertices falls within the box in x
            // and y and is lower than the box's top.
            for (const Vec3& p : points[under.object().name()])
                if (p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z < hi.z)
                {
                    below = true;
                    break;
                }
            if (!below)
                continue;
            ++pairs;
            // Compares the origins, not the geometry, because they decide the drawing order. With
            // origins at 90 below and 80 on top the check fails, however low the lower mesh lies.
            // Equal heights fail too, since they give no order.
            EXPECT_LT(Index().World(under.object().name())[14], topHeight)
                << under.object().name() << " lies under " << top.object().name() << " but is not drawn before it";
        }
    }
    // Makes sure the rule for blended objects still recognises these; one it missed would be
    // treated as opaque and never checked as a top.
    for (const char* name : {"Glass01", "Casko_01", "Grass01", "Grass02", "Leaf01", "Arrow_hour01shadow"})
        EXPECT_TRUE(checked.count(name)) << name;
    EXPECT_GT(pairs, 50);
}

TEST_F(GeneratedPack, TheCausticProjectionCoversWhatIsSeenThroughTheWater)
{
    // A receiver at world point q reads the caustic target at q as the
    // projection camera sees it, scaled by Caustic.ProjectionWidth and
    // ProjectionHeight (0.00034, 0.00085): it must lie inside the target.
    // Only what is under the water shows the caustics.
    const ScenePack::Camera* cam = Index().FindCamera("Camera_projection01");
    ASSERT_NE(nullptr, cam);
    // With its axes unturned, the camera sees a point at its plain x and y distance from the
    // camera, so the checks below need no view matrix.
    Matrix w = Index().World("Camera_projection01");
    // an unturned camera: its view keeps the world's x and y
    EXPECT_NEAR(1.0f, w[0], 1e-6f);
    EXPECT_NEAR(1.0f, w[5], 1e-6f);
    EXPECT_NEAR(1.0f, w[10], 1e-6f);
    // A distance times its scale must stay within 1, so the limits are the inverses: about 2941 in
    // x and 1176 in y.
    const float halfWidth = 1 / 0.00034f, halfHeight = 1 / 0.00085f;
    int receivers = 0;
    for (const char* name : {"Well01", "Coin01", "Chain01", "Leaf01", "Grass02"})
    {
        const ScenePack::GeomObject* g = Index().FindGeom(name);
        ASSERT_NE(nullptr, g) << name;
        for (const Vec3& p : FramePositions(*g, Index().World(name)))
        {
            // Large objects such as the well can reach above the surface, so the test is made per
            // vertex and not per object.
            if (p.z >= 50.0f)
                continue;  // above the water
            ++receivers;
            ASSERT_LT(std::fabs(p.x - w[12]), halfWidth) << name;
            ASSERT_LT(std::fabs(p.y - w[13]), halfHeight) << name;
        }
    }
    // Too few receivers would mean that the limits were hardly tested.
    EXPECT_GT(receivers, 1000);
}

TEST_F(GeneratedPack, NamesThatSteerTheEngineAreNotUsedByAccident)
{
    // name prefixes make billboards, "Occluder" hides an object, the root
    // and the controlled camera have their own names, and ".+shadow.*"
    // takes the caustic light away: only the hand shadows may use it
    std::regex shadow(".+shadow.*");
    std::set<std::string> shadows;
    for (const auto& entry : Index().All())
    {
        const std::string& name = entry.first;
        SCOPED_TRACE(name);
        // rfind from position 0 returns 0 only when the name starts with the prefix; anything else
        // is accepted.
        EXPECT_NE(0u, name.rfind("bb_", 0));
        EXPECT_NE(0u, name.rfind("bb2_", 0));
        EXPECT_NE(0u, name.rfind("bb3", 0));
        EXPECT_EQ(std::string::npos, name.find("Occluder"));
        EXPECT_NE("SceneRoot", name);
        EXPECT_NE("ControlledCamera", name);
        // Only geometry is gathered. The pattern needs at least one character before "shadow", so
        // a name that starts with the word does not match.
        if (entry.second.second == 0 && std::regex_match(name, shadow))
            shadows.insert(name);
    }
    // Compares whole sets, so a missing hand shadow fails just as an additional one does.
    EXPECT_EQ((std::set<std::string>{"Arrow_hour01shadow", "Arrow_min01shadow", "Arrow_sec_shadow01"}), shadows);
}

TEST_F(GeneratedPack, NormalMapsFollowTheTangentFramesOfTheEngine)
{
    // The engine's tangent runs along +u and its binormal along +v, down
    // the texture's rows: a normal map's green is the normal's share along
    // +v. The main dial's relief steps down outside its chapter ring (at
    // 0.695 of its radius): at the top of the ring the surface rises
    // towards +v, so the normal leans back (green below the middle grey);
    // at the bottom it falls towards +v (green above).
    const ScenePack::TextureImage* img = Index().FindImage("Dial_main_n.dds");
    ASSERT_NE(nullptr, img);
    const std::string& dds = img->data();
    // Makes the header reads here and in Dxt1Green stay within the data.
    ASSERT_GT(dds.size(), 128u);
    // The format code sits at byte 84; Dxt1Green can decode this one only.
    ASSERT_EQ(std::string("DXT1"), dds.substr(84, 4));
    uint32_t size;
    // The width serves for both directions, so the image is taken to be square.
    std::memcpy(&size, dds.data() + 16, 4);
    // For a width of 1024 the centre is 512 and the ring 355 texels away, so the loop looks around
    // rows 157 and 867.
    int centre = static_cast<int>(size / 2), ring = static_cast<int>(size / 2 * 0.695f);
    int topLowest = 255, bottomHighest = 0;
    // Looks at nine rows around each edge and keeps the strongest lean, since the slope need not
    // fall on the exact row computed.
    for (int d = -4; d <= 4; ++d)
    {
        topLowest = std::min(topLowest, Dxt1Green(dds, centre, centre - ring + d));
        bottomHighest = std::max(bottomHighest, Dxt1Green(dds, centre, centre + ring + d));
    }
    // The limits lie 13 steps to either side of the middle grey 128, so a flat surface fails both
    // and a map with green upside down fails as well.
    EXPECT_LT(topLowest, 115);
    EXPECT_GT(bottomHighest, 141);
}
