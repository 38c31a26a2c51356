// The camera director on a fixed frame step: viewpoint search, eased moves,
// waits, fov ranges from tuning, the fair random choice and test mode.
#include "Engine/CameraDirector.h"

#include "Engine/Camera.h"
#include "Engine/FormatString.h"
#include "Engine/Timer.h"
#include "Engine/TuningControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Tuning values are in degrees and cameras work in radians. Multiply to get radians, divide to get
// degrees.
const float kDegree = 0.017453292f;

D3DXVECTOR3 Position(Object* object)
{
    return *object->GetWorldPosition();
}

// Writes a pure translation, so any earlier rotation of the object is lost.
void Place(Object* object, const D3DXVECTOR3& p)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, p.x, p.y, p.z);
    object->SetWorldMatrix(m);
}

// A scene stand-in: objects by name.
class CViewpointScene
{
public:
    // The scene owns the camera and the returned pointer is only borrowed. Adding another object
    // under the same name destroys the first and leaves its pointer dangling.
    Camera* AddCamera(const std::string& name, const D3DXVECTOR3& p)
    {
        auto camera = std::make_unique<Camera>(name);
        Place(camera.get(), p);
        Camera* raw = camera.get();
        m_Objects[name] = std::move(camera);
        return raw;
    }
    Object* AddObject(const std::string& name, const D3DXVECTOR3& p)
    {
        auto object = std::make_unique<Object>(name);
        Place(object.get(), p);
        Object* raw = object.get();
        m_Objects[name] = std::move(object);
        return raw;
    }
    // Camera%02i_%02i at eye, its dummy at target.
    void AddViewpoint(int group, int number, const D3DXVECTOR3& eye, const D3DXVECTOR3& target)
    {
        // The search relies on these two name patterns: group 1, number 3 gives Camera01_03 and
        // Camera_dummy01_03.
        AddCamera(FormatString("Camera%02i_%02i", group, number), eye);
        AddObject(FormatString("Camera_dummy%02i_%02i", group, number), target);
    }
    // Returns null for an unknown name, which is how the viewpoint search learns that there is
    // nothing more to find.
    Object* Find(const std::string& name) const
    {
        auto it = m_Objects.find(name);
        return it == m_Objects.end() ? nullptr : it->second.get();
    }
    // The cast is not checked, so this is only for names that were added with AddCamera.
    Camera* FindCamera(const std::string& name) const { return static_cast<Camera*>(Find(name)); }
    std::function<Object*(const std::string&)> Lookup() const
    {
        // Captures the scene by address, so the lookup must not outlive it.
        return [this](const std::string& name) { return Find(name); };
    }

private:
    std::map<std::string, std::unique_ptr<Object>> m_Objects;
};

// A scene with a render camera and a director, advanced by explicit frame steps. Viewpoints are
// added per test; the render camera's own name does not match their pattern, so it is never picked
// as one.
class DirectorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { SetTestingTimerMode(); }
    void SetUp() override
    {
        // Viewpoints, waits and fovs are drawn at random. A fixed seed makes each test repeat the
        // same sequence.
        std::srand(12345);
        m_pRender = m_Scene.AddCamera("MainCamera01", D3DXVECTOR3(0.0f, 0.0f, 0.0f));
        // This fov is also the starting value of every viewpoint's fov range, which later tests
        // compare against.
        m_pRender->SetFov(0.5f);
        m_Director.SetRenderCamera(m_pRender);
    }

    // Runs frames of dt until the director has chosen a new destination
    // (or the frame limit); returns the frames run.
    int RunUntilNextChoice(float dt, int limit = 100000)
    {
        const Camera* before = m_Director.GetTo().camera;
        // The eye's end is watched as well as the camera, so a new destination is noticed if
        // either one changes.
        const float eyeTo = m_Director.GetEye().GetTo().x;
        // Counts from 1, so the frame in which the choice happens is included in the result.
        for (int i = 1; i <= limit; ++i)
        {
            m_Director.Update(dt);
            if (m_Director.GetTo().camera != before || m_Director.GetEye().GetTo().x != eyeTo)
                return i;
        }
        // Also reached when neither watched value changes, as with a single viewpoint once it has
        // been chosen.
        return limit;
    }

    // Declared before the director, so the cameras that the director points to outlive it.
    CViewpointScene m_Scene;
    Camera* m_pRender = nullptr;
    CameraDirector m_Director;
    TuningControl m_Tuning;
};
}

// The value follows start + (end - start) * (1 - cos(pi * t / duration)) / 2. From 10 to 20 in 4 s
// it is about 11.46 after 1 s and 15 after 2 s.
TEST(InterpolatorTest, EasesWithTheHalfCosineAndEndsExactly)
{
    Interpolator<float> value(0.0f, 0.0f, 4.0f);
    // Constructing or changing the ends does not set it moving; only Start does.
    EXPECT_FALSE(value.IsMoving());
    value.SetStart(10.0f);
    value.SetEnd(20.0f);
    value.Start();
    EXPECT_TRUE(value.IsMoving());
    EXPECT_FLOAT_EQ(10.0f, value.GetCurrent());
    value.Update(1.0f);
    EXPECT_NEAR(10.0f + 10.0f * (1.0f - std::cos(3.1415927f * 0.25f)) / 2.0f, value.GetCurrent(), 1e-4f);
    value.Update(1.0f);
    EXPECT_NEAR(15.0f, value.GetCurrent(), 1e-4f);
    value.Update(5.0f);  // clamped to the duration
    // Compared exactly, because the end value itself must be reached and not a rounded result of
    // the cosine.
    EXPECT_EQ(20.0f, value.GetCurrent());
    EXPECT_FALSE(value.IsMoving());
    value.Start();  // already at the end: nothing to do
    EXPECT_FALSE(value.IsMoving());
}

// All components share one easing factor, so y / x stays 4 / 3 on the way to (30, 40, 0).
TEST(InterpolatorTest, VectorsMoveAlongTheStraightLine)
{
    Interpolator<D3DXVECTOR3> eye(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), 2.0f);
    eye.SetStart(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    eye.SetEnd(D3DXVECTOR3(30.0f, 40.0f, 0.0f));
    eye.Start();
    for (int i = 0; i < 7; ++i)
    {
        eye.Update(0.25f);
        const D3DXVECTOR3& p = eye.GetCurrent();
        EXPECT_NEAR(p.x * 4.0f, p.y * 3.0f, 1e-3f);
    }
    // The eighth quarter second completes the 2 s, and here the end must match exactly.
    eye.Update(0.25f);
    EXPECT_TRUE(eye.GetCurrent() == D3DXVECTOR3(30.0f, 40.0f, 0.0f));
}

// Two rules hold together: use counts never differ by more than one, and an item does not follow
// itself. The second matters when all counts are equal again, since the last item would then be a
// candidate.
TEST(RandomSelectorTest, FairAndNeverTheSameTwiceWhileThereIsAnother)
{
    std::srand(7);
    CRandomSelector<int> selector;
    for (int i = 0; i < 5; ++i)
        selector.Add(i);
    // Matches no item, so the first choice passes the comparison.
    int previous = -1;
    for (int round = 0; round < 200; ++round)
    {
        const int chosen = selector.Choose();
        EXPECT_NE(previous, chosen);
        previous = chosen;
        const auto& counts = selector.GetUseCounts();
        const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
        EXPECT_LE(*high - *low, 1);
    }
}

// An empty selector returns the last index, or a zero item from Choose. With one item the rule
// against repeats gives way.
TEST(RandomSelectorTest, SingleAndEmpty)
{
    CRandomSelector<int> selector;
    selector.SetLastIndex(0);
    EXPECT_EQ(0, selector.ChooseIndex());  // nothing to choose: the last index
    EXPECT_EQ(0, selector.Choose());       // a null item
    selector.Add(42);
    // Adding an item forgets the last index. Otherwise the new item 0 would look as if it had just
    // been used.
    EXPECT_EQ(-1, selector.GetLastIndex());
    EXPECT_EQ(42, selector.Choose());
    EXPECT_EQ(42, selector.Choose());  // the only one is taken again
    EXPECT_EQ(2, selector.GetUseCounts()[0]);
    // Candidates are kept as indices into the item list, so this is position 0 and not the value
    // 42.
    EXPECT_EQ(std::vector<int>{0}, selector.GetCandidates());
}

// Viewpoints are stored in number order, so item n - 1 belongs to number n.
TEST_F(DirectorTest, ViewpointSearchByGroupAndNumber)
{
    for (int n = 1; n <= 6; ++n)
        m_Scene.AddViewpoint(1, n, D3DXVECTOR3(float(n), 0, 0), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(6, m_Director.AddViewpoints(m_Scene.Lookup()));
    const auto& items = m_Director.GetSelector().GetItems();
    ASSERT_EQ(6u, items.size());
    for (int n = 1; n <= 6; ++n)
    {
        EXPECT_EQ(FormatString("Camera01_%02i", n), items[n - 1].camera->GetName());
        EXPECT_EQ(FormatString("Camera_dummy01_%02i", n), items[n - 1].target->GetName());
    }
}

// A camera without its dummy does not count, and a missing number ends its group but not the
// search.
TEST_F(DirectorTest, ViewpointSearchStopsAtGapsAndMissingDummies)
{
    m_Scene.AddCamera("Camera01_01", D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(0, m_Director.AddViewpoints(m_Scene.Lookup()));

    CameraDirector director;
    CViewpointScene scene;
    scene.AddViewpoint(1, 1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
    scene.AddViewpoint(1, 2, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
    // Number 3 is missing, so number 4 is never reached. Group 2 is still searched, which gives 2
    // + 1 = 3 viewpoints.
    scene.AddViewpoint(1, 4, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
    scene.AddViewpoint(2, 1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
    scene.AddObject("Camera03_01", D3DXVECTOR3(0, 0, 0));  // not a camera
    scene.AddObject("Camera_dummy03_01", D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(3, director.AddViewpoints(scene.Lookup()));
    const auto& items = director.GetSelector().GetItems();
    ASSERT_EQ(3u, items.size());
    EXPECT_EQ("Camera01_02", items[1].camera->GetName());
    EXPECT_EQ("Camera02_01", items[2].camera->GetName());
}

// Settings 0 to 4 have their own factors. Anything outside that range, below or above, gives the
// neutral 1.0.
TEST_F(DirectorTest, SpeedFactorsOfTheUserSetting)
{
    const std::pair<int, float> cases[] = {{0, 0.5f}, {1, 0.75f}, {2, 1.0f}, {3, 1.5f}, {4, 2.0f}, {7, 1.0f}, {-1, 1.0f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.second, CameraDirector::SpeedFactorFromSetting(c.first)) << c.first;
}

// Values below the lower limits are raised when bound: the waits from 0.05 and 0.1 to 0.1 and 0.2,
// the speed from 0.5 to 1.
TEST_F(DirectorTest, TuningBoundsAndDefaults)
{
    m_Scene.AddViewpoint(1, 1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
    m_Director.AddViewpoints(m_Scene.Lookup());
    // Set before binding, because the mode decides which movement key is bound.
    m_Director.SetInterpolationMode(1);
    *m_Tuning.GetFloat("Camera.WaitInPositionMin", 0.0f) = 0.05f;
    *m_Tuning.GetFloat("Camera.WaitInPositionMax", 0.0f) = 0.1f;
    *m_Tuning.GetFloat("Camera.InterpolationSpeed", 0.0f) = 0.5f;
    // GetFloat returns a pointer to the stored value, so what was written through it above is
    // already there when the director reads its keys.
    m_Director.BindTuning(m_Tuning);
    EXPECT_FLOAT_EQ(0.1f, m_Director.GetWaitMin());
    EXPECT_FLOAT_EQ(0.2f, m_Director.GetWaitMax());
    EXPECT_FLOAT_EQ(1.0f, m_Director.GetInterpolationSpeed());
    EXPECT_FLOAT_EQ(15.0f, m_Director.GetInterpolationTime());  // mode 0's key is not read in mode 1
    EXPECT_FALSE(m_Tuning.Exists("Camera.InterpolationTime"));
    EXPECT_TRUE(m_Tuning.Exists("Camera.Test.OutpuCameraNames"));
    EXPECT_TRUE(m_Tuning.Exists("Camera.ShowDebugInfo"));
    // The fov range keys start at the render camera's fov in degrees.
    EXPECT_NEAR(0.5f / kDegree, *m_Tuning.GetFloat("Camera.Camera01_01.FovMin", 0.0f), 1e-3f);
    EXPECT_NEAR(0.5f / kDegree, *m_Tuning.GetFloat("Camera.Camera01_01.FovMax", 0.0f), 1e-3f);

    *m_Tuning.GetFloat("Camera.Test.Enable", 0.0f) = 1.0f;
    *m_Tuning.GetFloat("Camera.Test.From_Group", 0.0f) = 1.9f;
    // Bound a second time to pick up the test keys written after the first binding.
    m_Director.BindTuning(m_Tuning);
    EXPECT_TRUE(m_Director.IsTestEnabled());
}

// A range from tuning is taken only if its minimum is above zero and not above its maximum.
// Otherwise the director keeps the range it had, here the render camera's 0.5 rad at both ends.
TEST_F(DirectorTest, FovRangeFromTuningAndIgnoredRanges)
{
    m_Scene.AddViewpoint(1, 1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1));
    Camera* camera = m_Scene.FindCamera("Camera01_01");
    m_Director.AddViewpoints(m_Scene.Lookup());
    m_Director.BindTuning(m_Tuning);

    m_Tuning.GetFloat("Camera.Camera01_01.FovMin", 0.0f);
    *m_Tuning.GetFloat("Camera.Camera01_01.FovMin", 0.0f) = 29.41f;
    *m_Tuning.GetFloat("Camera.Camera01_01.FovMax", 0.0f) = 28.41f;
    // Hands the values written above to the bound director. Both keys are written first, so it
    // sees the pair together.
    m_Tuning.CallBindings();
    EXPECT_FLOAT_EQ(0.5f, m_Director.GetFovRange(camera).min);  // min above max: ignored
    EXPECT_FLOAT_EQ(0.5f, m_Director.GetFovRange(camera).max);

    *m_Tuning.GetFloat("Camera.Camera01_01.FovMin", 0.0f) = 0.0f;
    *m_Tuning.GetFloat("Camera.Camera01_01.FovMax", 0.0f) = 10.0f;
    m_Tuning.CallBindings();
    EXPECT_FLOAT_EQ(0.5f, m_Director.GetFovRange(camera).min);  // zero minimum: ignored

    *m_Tuning.GetFloat("Camera.Camera01_01.FovMin", 0.0f) = 23.0f;
    *m_Tuning.GetFloat("Camera.Camera01_01.FovMax", 0.0f) = 34.0f;
    m_Tuning.CallBindings();
    // In radians the range is about 0.401 to 0.593.
    EXPECT_NEAR(23.0f * kDegree, m_Director.GetFovRange(camera).min, 1e-6f);
    EXPECT_NEAR(34.0f * kDegree, m_Director.GetFovRange(camera).max, 1e-6f);

    // One viewpoint: every cycle "moves" to itself and draws a new fov.
    std::vector<float> fovs;
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        RunUntilNextChoice(0.1f);
        // Read from the viewpoint's own camera, which receives the drawn fov.
        fovs.push_back(camera->GetFov());
        EXPECT_GE(camera->GetFov(), 23.0f * kDegree - 1e-6f);
        EXPECT_LE(camera->GetFov(), 34.0f * kDegree + 1e-6f);
    }
    // Twenty cycles must give more than ten different values, so a fov that is drawn once and then
    // kept would fail.
    EXPECT_GT(std::set<float>(fovs.begin(), fovs.end()).size(), 10u);
}

// The first frame both places the camera and picks the next destination. After that each cycle is
// a wait followed by an eased move.
TEST_F(DirectorTest, FirstFramePlacesTheCameraThenWaitsThenEasesToTheNext)
{
    m_Scene.AddViewpoint(1, 1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 100, 0));
    m_Scene.AddViewpoint(1, 2, D3DXVECTOR3(400, 0, 0), D3DXVECTOR3(0, 200, 0));
    m_Director.AddViewpoints(m_Scene.Lookup());
    m_Director.SetInterpolationMode(1);
    *m_Tuning.GetFloat("Camera.InterpolationSpeed", 0.0f) = 50.0f;
    m_Director.BindTuning(m_Tuning);

    // Picks the start at random, so the checks below compare with from and to instead of naming a
    // viewpoint.
    m_Director.Update(0.02f);
    const CameraEntry from = m_Director.GetFrom();
    const CameraEntry to = m_Director.GetTo();
    ASSERT_NE(nullptr, from.camera);
    ASSERT_NE(from.camera, to.camera);
    // Placed at the first viewpoint, looking at its dummy.
    EXPECT_TRUE(m_pRender->HasTargetPoint());
    EXPECT_FLOAT_EQ(m_Director.GetEye().GetCurrent().x, Position(from.camera).x);
    // The eye covers 400 units, the target 100: 8 s at 50 units/s.
    EXPECT_FLOAT_EQ(8.0f, m_Director.GetEye().GetDuration());
    const float wait = m_Director.GetWaitRemaining();
    EXPECT_GE(wait, 5.0f);
    EXPECT_LE(wait, 10.0f);

    // The render camera's local position follows the eye once moving.
    int frames = 0;
    // The count of these frames must match the wait read above, to within one frame of rounding.
    while (m_Director.GetWaitRemaining() > 0.0f)
    {
        m_Director.Update(0.02f);
        ++frames;
    }
    EXPECT_NEAR(wait / 0.02f, frames, 1.0f);
    // One more frame after the wait, so that the eye has certainly left its start.
    m_Director.Update(0.02f);
    const D3DXVECTOR3 eye = m_Director.GetEye().GetCurrent();
    EXPECT_GT(std::fabs(eye.x - Position(from.camera).x), 0.0f);
    EXPECT_FLOAT_EQ(eye.x, m_pRender->GetLocalMatrix()._41);
    EXPECT_NEAR(eye.y, 0.0f, 1e-4f);  // on the straight line between the eyes

    // Arrival after 8 s of moving: the next viewpoint is chosen in that frame.
    const int moveFrames = RunUntilNextChoice(0.02f);
    // The 8 s are 400 frames. The added 1 is the moving frame already run above.
    EXPECT_NEAR(8.0f / 0.02f, moveFrames + 1, 2.0f);
    EXPECT_EQ(to.camera, m_Director.GetFrom().camera);
    EXPECT_EQ(from.camera, m_Director.GetTo().camera);  // two viewpoints alternate
    // On arrival the render camera stands exactly on the viewpoint that has now become the start
    // of the next leg.
    EXPECT_FLOAT_EQ(Position(to.camera).x, m_pRender->GetLocalMatrix()._41);
}

// 20 units at 50 units/s would take 0.4 s, which is raised to the minimum of 1 s.
TEST_F(DirectorTest, ShortMovesLastOneSecondAndSpeedFactorHalvesTime)
{
    m_Scene.AddViewpoint(1, 1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 100, 0));
    m_Scene.AddViewpoint(1, 2, D3DXVECTOR3(20, 0, 0), D3DXVECTOR3(0, 100, 0));
    m_Director.AddViewpoints(m_Scene.Lookup());
    m_Director.SetInterpolationMode(1);
    *m_Tuning.GetFloat("Camera.InterpolationSpeed", 0.0f) = 50.0f;
    *m_Tuning.GetFloat("Camera.WaitInPositionMin", 0.0f) = 4.0f;
    *m_Tuning.GetFloat("Camera.WaitInPositionMax", 0.0f) = 4.0f;
    m_Director.BindTuning(m_Tuning);
    // The factor speeds up the passing of time and leaves the duration alone, so the move still
    // reports 1 s below.
    m_Director.SetSpeedFactor(2.0f);
    m_Director.Update(0.01f);
    EXPECT_FLOAT_EQ(1.0f, m_Director.GetEye().GetDuration());
    // A 4 s wait and a 1 s move take 2.5 s of frames at speed factor 2.
    const int frames = RunUntilNextChoice(0.01f);
    // (4 + 1) s / 2 = 2.5 s, or 250 frames of 0.01 s. The tolerance covers the frame already run
    // and rounding.
    EXPECT_NEAR(250, frames, 2);
}

// The mode is left at its default, where the time key alone sets the duration. The 5000 units
// between the eyes make no difference.
TEST_F(DirectorTest, FixedDurationMode)
{
    m_Scene.AddViewpoint(1, 1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 100, 0));
    m_Scene.AddViewpoint(1, 2, D3DXVECTOR3(5000, 0, 0), D3DXVECTOR3(0, 100, 0));
    m_Director.AddViewpoints(m_Scene.Lookup());
    *m_Tuning.GetFloat("Camera.InterpolationTime", 0.0f) = 3.0f;
    m_Director.BindTuning(m_Tuning);
    m_Director.Update(0.01f);
    EXPECT_FLOAT_EQ(3.0f, m_Director.GetEye().GetDuration());
}

// With equal eyes and targets there is no distance to cover, so only the change of camera tells
// RunUntilNextChoice that a new leg began.
TEST_F(DirectorTest, WaitsStayWithinTheTunedBounds)
{
    m_Scene.AddViewpoint(1, 1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 100, 0));
    m_Scene.AddViewpoint(1, 2, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 100, 0));  // same eye
    m_Director.AddViewpoints(m_Scene.Lookup());
    m_Director.BindTuning(m_Tuning);
    float lowest = 100.0f, highest = 0.0f;
    for (int cycle = 0; cycle < 40; ++cycle)
    {
        RunUntilNextChoice(0.05f);
        // Read in the very frame of the choice, so it is the full wait before any time is taken
        // off.
        const float wait = m_Director.GetWaitRemaining();
        // Unchanged eye and target: the full wait still follows each arrival.
        EXPECT_GE(wait, 5.0f);
        EXPECT_LE(wait, 10.0f);
        lowest = std::min(lowest, wait);
        highest = std::max(highest, wait);
    }
    // The default bounds are 5 and 10 s. A spread above 2 s over 40 cycles shows that each wait is
    // drawn anew.
    EXPECT_GT(highest - lowest, 2.0f);
}

// Checks the selector's two rules through the director. Short waits and moves keep each cycle to
// about a dozen frames.
TEST_F(DirectorTest, UseCountsStayFairAndNoViewpointFollowsItself)
{
    for (int n = 1; n <= 4; ++n)
        m_Scene.AddViewpoint(1, n, D3DXVECTOR3(float(n * 100), 0, 0), D3DXVECTOR3(0, 100, 0));
    m_Director.AddViewpoints(m_Scene.Lookup());
    *m_Tuning.GetFloat("Camera.WaitInPositionMin", 0.0f) = 0.1f;
    *m_Tuning.GetFloat("Camera.WaitInPositionMax", 0.0f) = 0.1f;
    *m_Tuning.GetFloat("Camera.InterpolationTime", 0.0f) = 1.0f;
    m_Director.BindTuning(m_Tuning);
    for (int cycle = 0; cycle < 30; ++cycle)
    {
        RunUntilNextChoice(0.1f);
        EXPECT_NE(m_Director.GetFrom().camera, m_Director.GetTo().camera);
        const auto& counts = m_Director.GetSelector().GetUseCounts();
        const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
        EXPECT_LE(*high - *low, 1);
    }
}

// The exclusion holds in both directions. Of three viewpoints only the legs 1-3 and 2-3 remain, so
// from either excluded camera the only way leads to Camera01_03.
TEST_F(DirectorTest, ExcludedPairIsNeverFlown)
{
    for (int n = 1; n <= 3; ++n)
        m_Scene.AddViewpoint(1, n, D3DXVECTOR3(float(n * 100), 0, 0), D3DXVECTOR3(0, 100, 0));
    m_Director.AddViewpoints(m_Scene.Lookup());
    m_Director.AddExcludedPair("Camera01_01", "Camera01_02");
    *m_Tuning.GetFloat("Camera.WaitInPositionMin", 0.0f) = 0.1f;
    *m_Tuning.GetFloat("Camera.WaitInPositionMax", 0.0f) = 0.1f;
    *m_Tuning.GetFloat("Camera.InterpolationTime", 0.0f) = 1.0f;
    m_Director.BindTuning(m_Tuning);
    for (int cycle = 0; cycle < 30; ++cycle)
    {
        RunUntilNextChoice(0.1f);
        const std::string a = m_Director.GetFrom().camera->GetName();
        const std::string b = m_Director.GetTo().camera->GetName();
        EXPECT_FALSE((a == "Camera01_01" && b == "Camera01_02") || (a == "Camera01_02" && b == "Camera01_01"));
    }
}

TEST_F(DirectorTest, StartGroupsPickTheFirstViewpoint)
{
    m_Scene.AddViewpoint(1, 1, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 100, 0));
    m_Scene.AddViewpoint(2, 1, D3DXVECTOR3(100, 0, 0), D3DXVECTOR3(0, 100, 0));
    m_Scene.AddViewpoint(2, 2, D3DXVECTOR3(200, 0, 0), D3DXVECTOR3(0, 100, 0));
    m_Director.AddViewpoints(m_Scene.Lookup());
    m_Director.AddStartGroup(2);
    m_Director.Update(0.01f);
    // Compares the first eight characters only, since either viewpoint of group 2 may be drawn.
    EXPECT_EQ(0, m_Director.GetFrom().camera->GetName().compare(0, 8, "Camera02"));
}

// Test mode replaces the random choice with one leg, from x = 100 to x = 300 in 2 s, and starts it
// again at each arrival.
TEST_F(DirectorTest, TestModeRepeatsTheNamedLeg)
{
    for (int n = 1; n <= 4; ++n)
        m_Scene.AddViewpoint(1, n, D3DXVECTOR3(float(n * 100), 0, 0), D3DXVECTOR3(0, 100, 0));
    m_Director.AddViewpoints(m_Scene.Lookup());
    *m_Tuning.GetFloat("Camera.Test.Enable", 0.0f) = 1.0f;
    *m_Tuning.GetFloat("Camera.Test.From_Group", 0.0f) = 1.0f;
    *m_Tuning.GetFloat("Camera.Test.From_Camera", 0.0f) = 1.0f;
    *m_Tuning.GetFloat("Camera.Test.To_Group", 0.0f) = 1.0f;
    *m_Tuning.GetFloat("Camera.Test.To_Camera", 0.0f) = 3.0f;
    *m_Tuning.GetFloat("Camera.InterpolationTime", 0.0f) = 2.0f;
    m_Director.BindTuning(m_Tuning);

    m_Director.Update(0.05f);  // the first leg begins with its wait
    for (int leg = 0; leg < 3; ++leg)
    {
        // The eye has jumped to Camera01_01 and heads for Camera01_03.
        ASSERT_GT(m_Director.GetWaitRemaining(), 0.0f);
        EXPECT_FLOAT_EQ(100.0f, m_Director.GetEye().GetCurrent().x);
        EXPECT_FLOAT_EQ(300.0f, m_Director.GetEye().GetTo().x);
        while (m_Director.GetWaitRemaining() > 0.0f)
            m_Director.Update(0.05f);
        // Flying; the arrival frame begins the same leg again with a wait.
        float lastX = 0.0f;
        // The frame limit keeps a leg that never arrives from hanging the test.
        for (int frame = 0; frame < 1000 && m_Director.GetWaitRemaining() <= 0.0f; ++frame)
        {
            m_Director.Update(0.05f);
            // The arrival frame has already begun the next wait with the eye back at 100, so only
            // positions seen while still flying are kept.
            if (m_Director.GetWaitRemaining() <= 0.0f)
                lastX = m_pRender->GetLocalMatrix()._41;
        }
        // The last flying frame is one step of 40 short of the end. Easing leaves only about 0.3
        // of the 200 units there, well within the tolerance.
        EXPECT_NEAR(300.0f, lastX, 1.0f);
    }
}

// With nothing to choose from, Update must leave both the position and the missing target point as
// they are.
TEST_F(DirectorTest, NoViewpointsLeavesTheRenderCameraAlone)
{
    m_pRender->SetPosition(D3DXVECTOR3(1, 2, 3));
    for (int i = 0; i < 10; ++i)
        m_Director.Update(0.1f);
    EXPECT_FLOAT_EQ(1.0f, m_pRender->GetLocalMatrix()._41);
    EXPECT_FALSE(m_pRender->HasTargetPoint());
}
