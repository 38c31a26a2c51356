// Keyframe animation: the tick grid and lookup table built from the pack's
// key times, sampling and blending, loops and their end, reversed keys,
// timed events and key callbacks, and degenerate key lists.

#include "Engine/Object.h"

#include <gtest/gtest.h>

#include "ObjectTestSupport.h"

using namespace ObjectTest;

namespace
{
// The local x translation after an update at the given object-clock time.
class AnimationTest : public ::testing::Test
{
protected:
    void SetUp() override { SetClock(0.0); }

    // Moves the global clock to t; objects made (and started) at 0 read t.
    float SampleAt(Object& o, double t)
    {
        // Time should only move forward for one object: an update also fires events and ends
        // loops, so each call depends on the ones before it.
        SetClock(t);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        o.Update(&identity);
        return o.GetLocalMatrix()._41;
    }
};

// The key callback is a plain function without captures, so it counts in a global that the test
// has to reset itself.
int g_iKeyCallbacks = 0;
void CountKeyCallback()
{
    ++g_iKeyCallbacks;
}
}  // namespace

TEST_F(AnimationTest, KeysExactly33msApartUseTheNominalTick)
{
    Object o(Props("O", {0, 33, 66, 99}, {0, 1, 2, 3}, 99));
    // Gaps of exactly 33 ms are read as thirtieths of a second. Key times follow that grid,
    // rounded to whole milliseconds: 66.67 ms becomes 0.067 and 100 ms becomes 0.1, not the 0.066
    // and 0.099 of the input.
    EXPECT_FLOAT_EQ(o.GetTickInterval(), 33.333332f);
    EXPECT_EQ(o.GetKeyTable(), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_FLOAT_EQ(o.GetKeyTime(0), 0.0f);
    EXPECT_FLOAT_EQ(o.GetKeyTime(1), 0.033f);
    EXPECT_FLOAT_EQ(o.GetKeyTime(2), 0.067f);
    EXPECT_FLOAT_EQ(o.GetKeyTime(3), 0.1f);
}

TEST_F(AnimationTest, KeysNear33msCountNominalTicksButSpreadTheEndTime)
{
    struct Case
    {
        int gap;
        float tickInterval;
    };
    // These gaps still count as one tick per key. The tick length is the end time divided by the
    // number of ticks, for example 64 / 2 = 32.
    for (Case c : {Case{32, 32.0f}, Case{34, 34.0f}, Case{40, 40.0f}})
    {
        Object o(Props("O", {0, c.gap, 2 * c.gap}, {0, 1, 2}, 2 * c.gap));
        SCOPED_TRACE(c.gap);
        EXPECT_EQ(o.GetKeyTable(), (std::vector<int32_t>{0, 1, 2}));
        EXPECT_FLOAT_EQ(o.GetTickInterval(), c.tickInterval);
        EXPECT_FLOAT_EQ(o.GetKeyTime(2), 2 * c.gap * 0.001f);
    }
    // Nominal counting with an end time that is not the keys' span.
    Object o(Props("O", {0, 34, 68}, {0, 1, 2}, 100));
    // Two ticks share the 100 ms, giving 50 each, so key 1 moves from 34 ms to 50 ms.
    EXPECT_FLOAT_EQ(o.GetTickInterval(), 50.0f);
    EXPECT_FLOAT_EQ(o.GetKeyTime(1), 0.05f);
}

TEST_F(AnimationTest, WiderGapsFillTheTableWithThePreviousKey)
{
    Object o(Props("O", {0, 40, 120}, {0, 1, 2}, 120));
    // With a tick of 40 ms the track has 120 / 40 = 3 ticks and four entries. The entry at 80 ms
    // falls between keys 1 and 2 and repeats key 1.
    EXPECT_EQ(o.GetKeyTable(), (std::vector<int32_t>{0, 1, 1, 2}));
    EXPECT_FLOAT_EQ(o.GetKeyTime(2), 0.12f);
}

TEST_F(AnimationTest, SamplesBlendNeighbouringKeysLinearly)
{
    Object o(Props("O", {0, 40, 80}, {0, 10, 20}, 80));
    // The arguments are start and end in milliseconds, speed, number of passes (-1 runs on without
    // end), whether children play too, whether the end rewinds, and a start offset in
    // milliseconds.
    o.Play(0, 80, 1.0f, -1, false, false, 0.0f);
    EXPECT_NEAR(SampleAt(o, 0.02), 5.0f, 1e-3f);
    // 50 ms is a quarter of the way from key 1 at 40 to key 2 at 80: 10 + 10 * 0.25 = 12.5.
    EXPECT_NEAR(SampleAt(o, 0.05), 12.5f, 1e-3f);
    EXPECT_NEAR(SampleAt(o, 0.1), 5.0f, 1e-3f);  // second pass, 0.02 into it
    EXPECT_TRUE(o.IsPlaying());
    EXPECT_NEAR(o.GetAnimationPositionMs(), 20.0f, 0.1f);
    // 20 ms of an 80 ms pass is 0.25.
    EXPECT_NEAR(o.GetAnimationProgress(), 0.25f, 1e-3f);
}

TEST_F(AnimationTest, LoopEndHoldsThePassEndOrRewinds)
{
    Object hold(Props("Hold", {0, 40, 80}, {0, 10, 20}, 80));
    hold.Play(0, 80, 1.0f, 2, false, false, 0.0f);
    EXPECT_NEAR(SampleAt(hold, 0.1), 5.0f, 1e-3f);
    // Two passes of 0.08 s end at 0.16, so this sample is past the end and holds the last key's
    // value.
    EXPECT_NEAR(SampleAt(hold, 0.17), 20.0f, 1e-3f);
    EXPECT_FALSE(hold.IsPlaying());
    EXPECT_NEAR(SampleAt(hold, 0.18), 20.0f, 1e-3f);  // stopped: nothing changes

    SetClock(0.0);
    Object rewind(Props("Rewind", {0, 40, 80}, {0, 10, 20}, 80));
    rewind.Play(0, 80, 1.0f, 2, false, true, 0.0f);
    // With rewind set, the same moment shows the first key again, and the progress returns to
    // zero.
    EXPECT_NEAR(SampleAt(rewind, 0.17), 0.0f, 1e-3f);
    EXPECT_FALSE(rewind.IsPlaying());
    EXPECT_FLOAT_EQ(rewind.GetAnimationProgress(), 0.0f);
}

TEST_F(AnimationTest, FromAfterToRunsPastTheLastKey)
{
    Object o(Props("O", {0, 40, 80}, {0, 10, 20}, 80));
    o.Play(60, 20, 1.0f, -1, false, false, 0.0f);  // a pass of 0.04 s from 0.06
    // 0.06 + 0.01 = 0.07, three quarters of the way from 10 to 20. The next sample would be at
    // 0.09, beyond the last key at 0.08, and holds 20.
    EXPECT_NEAR(SampleAt(o, 0.01), 17.5f, 1e-3f);
    EXPECT_NEAR(SampleAt(o, 0.03), 20.0f, 1e-3f);
}

TEST_F(AnimationTest, NegativeStartOffsetIsFoldedIntoThePass)
{
    Object o(Props("O", {0, 40, 80}, {0, 10, 20}, 80));
    o.Play(0, 80, 1.0f, -1, false, false, -30.0f);
    EXPECT_NEAR(SampleAt(o, 0.0), 12.5f, 1e-3f);  // -0.03 is 0.05 into the pass
}

TEST_F(AnimationTest, SpeedScalesTheClock)
{
    Object o(Props("O", {0, 40, 80}, {0, 10, 20}, 80));
    o.Play(0, 80, 0.5f, -1, false, false, 0.0f);
    // At half speed 0.04 s of clock time is 0.02 s of animation, halfway to key 1.
    EXPECT_NEAR(SampleAt(o, 0.04), 5.0f, 1e-3f);
    EXPECT_FLOAT_EQ(o.GetAnimationSpeed(), 0.5f);
}

TEST_F(AnimationTest, BlendedStartMovesFromTheCurrentPose)
{
    Object o(Props("O", {0, 40, 80}, {0, 10, 20}, 80));
    o.SetLocalMatrix(Translation(100, 0, 0));
    // The extra last argument is the blend time in seconds, unlike the start offset before it.
    o.PlayBlended(0, 80, 1.0f, -1, false, false, 0.0f, 0.1f);
    EXPECT_NEAR(SampleAt(o, 0.05), 55.0f, 1e-3f);  // halfway from 100 to key 1
    // After the blend the pass starts at its beginning.
    EXPECT_NEAR(SampleAt(o, 0.12), 5.0f, 1e-3f);

    // A blend shorter than 5 ms is a plain start.
    SetClock(0.0);
    Object plain(Props("P", {0, 40, 80}, {0, 10, 20}, 80));
    plain.SetLocalMatrix(Translation(100, 0, 0));
    plain.PlayBlended(0, 80, 1.0f, -1, false, false, 0.0f, 0.004f);
    // Had the 4 ms blend been run, the pass would only be 0.016 s old here and the result would be
    // 4.
    EXPECT_NEAR(SampleAt(plain, 0.02), 5.0f, 1e-3f);
}

TEST_F(AnimationTest, TimedEventsFireWhenPassedAndOnEveryWrap)
{
    Object o(Props("O", {0, 40, 80}, {0, 10, 20}, 80));
    std::vector<std::pair<int, float>> fired;
    auto record = [&](int value, Object* object, float time) {
        EXPECT_EQ(object, &o);
        fired.push_back({value, time});
    };
    o.AddTimedEvent(0.0f, record, 1);    // at the pass start
    o.AddTimedEvent(0.03f, record, 2);
    o.AddTimedEvent(0.5f, record, 3);    // outside the pass: never
    o.Play(0, 80, 1.0f, -1, false, false, 0.0f);

    SampleAt(o, 0.02);
    // The event at 0.0 does not fire when playback starts; it waits for the first wrap.
    EXPECT_TRUE(fired.empty());
    SampleAt(o, 0.04);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, 2);
    fired.clear();
    SampleAt(o, 0.09);  // wraps to 0.01
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, 1);
    // The callback gets the position the update reached, 0.09 - 0.08 = 0.01, not the time the
    // event was registered for.
    EXPECT_NEAR(fired[0].second, 0.01f, 1e-4f);
    fired.clear();
    // 0.15 is 0.07 into the second pass, so the event at 0.03 is passed again.
    SampleAt(o, 0.15);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, 2);
    fired.clear();
    SampleAt(o, 0.17);  // wraps again
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, 1);

    o.ClearTimedEvents();
    fired.clear();
    // From 0.17 to 0.25 a whole pass goes by, which would have fired both events inside it.
    SampleAt(o, 0.25);
    EXPECT_TRUE(fired.empty());
}

TEST_F(AnimationTest, AnEmptyTimedEventCallbackIsRefused)
{
    Object o(Props("O", {0, 40, 80}, {0, 10, 20}, 80));
    std::vector<int> fired;
    o.AddTimedEvent(0.01f, Object::TimedEventFunction(), 1);
    o.AddTimedEvent(0.03f, [&](int value, Object*, float) { fired.push_back(value); }, 2);
    o.Play(0, 80, 1.0f, -1, false, false, 0.0f);
    // At 0.04 both event times have passed. The empty callback must neither throw nor keep the
    // second event from running.
    EXPECT_NO_THROW(SampleAt(o, 0.04));
    EXPECT_EQ(fired, std::vector<int>{2});
}

TEST_F(AnimationTest, KeyCallbacksRunWhenSamplingLandsOnTheirKey)
{
    Object o(Props("O", {0, 40, 80}, {0, 10, 20}, 80));
    o.AddKeyCallback(1, &CountKeyCallback);
    o.Play(0, 80, 1.0f, -1, false, false, 0.0f);
    g_iKeyCallbacks = 0;
    // This sample lies between keys 0 and 1 and counts as landing on key 0. At 0.05 it is key 1,
    // even though the time is 10 ms past that key.
    SampleAt(o, 0.02);
    EXPECT_EQ(g_iKeyCallbacks, 0);
    SampleAt(o, 0.05);
    EXPECT_EQ(g_iKeyCallbacks, 1);
}

TEST_F(AnimationTest, StopWithResetReachesChildrenThatDoNotFollow)
{
    Object parent(Props("Parent", {0, 40, 80}, {0, 10, 20}, 80));
    Object child(Props("Child", {0, 40, 80}, {5, 15, 25}, 80));
    parent.AddChild(&child);
    child.SetFollowsParent(false, false);
    parent.Play(0, 80, 1.0f, -1, true, false, 0.0f);
    EXPECT_TRUE(parent.IsAnimationRunning());
    EXPECT_FALSE(child.IsAnimationRunning());  // does not follow its parent

    // The child is started on its own, because the parent's Play has just passed it by.
    child.Play(0, 80, 1.0f, -1, false, false, 0.0f);
    SampleAt(parent, 0.05);
    SampleAt(child, 0.05);
    // With both flags set, the stop goes down to the child and puts each object back on its own
    // first key: 0 for the parent, 5 for the child. The follow flag holds back Play but not this.
    parent.Stop(true, true);
    EXPECT_FALSE(parent.IsPlaying());
    EXPECT_FLOAT_EQ(parent.GetLocalMatrix()._41, 0.0f);
    EXPECT_FLOAT_EQ(child.GetLocalMatrix()._41, 5.0f);
}

TEST_F(AnimationTest, PlayOnAStaticObjectMakesItDynamic)
{
    Object parent(Props("Parent", {0, 40, 80}, {0, 10, 20}, 80));
    Object child("Child");
    parent.AddChild(&child);
    parent.SetStatic(true);
    child.SetStatic(true);
    // The request to play children also clears the static flag of a child that has no keys of its
    // own.
    parent.Play(0, 80, 1.0f, -1, true, false, 0.0f);
    EXPECT_FALSE(parent.IsStatic());
    EXPECT_FALSE(child.IsStatic());
}

TEST_F(AnimationTest, SpeedAndFollowFlagsReachDescendants)
{
    Object a("A"), b("B"), c("C");
    a.AddChild(&b);
    b.AddChild(&c);
    a.SetAnimationSpeed(2.0f);
    EXPECT_FLOAT_EQ(c.GetAnimationSpeed(), 2.0f);
    // The second argument passes the flag on to all levels below; the speed above travels down
    // without one.
    a.SetFollowsParent(false, true);
    EXPECT_FALSE(c.GetFollowsParent());
}

TEST_F(AnimationTest, ReversingTwiceChangesTheKeysOnce)
{
    // The uneven gaps matter: evenly spaced keys would have the same times in both directions.
    // Mirrored in 120 ms, the middle key moves from 40 to 80.
    Object o(Props("O", {0, 40, 120}, {0, 10, 20}, 120));
    o.SetReversed(true);
    // A second call with the same value must do nothing; a plain toggle would put the keys back.
    o.SetReversed(true);
    EXPECT_TRUE(o.IsReversed());
    EXPECT_FLOAT_EQ(o.GetKeyMatrix(0)._41, 20.0f);
    EXPECT_FLOAT_EQ(o.GetKeyMatrix(2)._41, 0.0f);
    EXPECT_FLOAT_EQ(o.GetKeyTime(0), 0.0f);
    EXPECT_NEAR(o.GetKeyTime(1), 0.08f, 1e-6f);
    EXPECT_NEAR(o.GetKeyTime(2), 0.12f, 1e-6f);
    o.SetReversed(false);
    EXPECT_FLOAT_EQ(o.GetKeyMatrix(0)._41, 0.0f);
    EXPECT_NEAR(o.GetKeyTime(1), 0.04f, 1e-6f);
}

TEST_F(AnimationTest, EmptyAndSingleKeyTracksDoNotPlay)
{
    Object none(Props("None", {}, {}, 0));
    EXPECT_EQ(none.GetKeyCount(), 0);
    none.Play(0, 80, 1.0f, -1, false, false, 0.0f);
    EXPECT_FALSE(none.IsPlaying());
    EXPECT_FLOAT_EQ(SampleAt(none, 0.05), 0.0f);
    // Even without keys a frame is returned, with time zero and an identity matrix, so a caller
    // has something to read.
    const Object::SMatrixFrame* first = none.GetFirstMatrixFrame();
    EXPECT_FLOAT_EQ(first->fTime, 0.0f);
    EXPECT_FLOAT_EQ(first->Matrix._11, 1.0f);
    // Resetting has no first key to go back to here and must still run through.
    none.Stop(true, true);

    SetClock(0.0);
    Object one(Props("One", {0}, {7}, 0));
    EXPECT_EQ(one.GetKeyCount(), 1);
    EXPECT_FALSE(one.HasAnimation());
    one.Play(0, 80, 1.0f, -1, false, false, 0.0f);
    EXPECT_FALSE(one.IsPlaying());
    // A single key cannot play, but its pose is still applied to the object.
    EXPECT_FLOAT_EQ(SampleAt(one, 0.05), 7.0f);
    EXPECT_FLOAT_EQ(one.GetFirstMatrixFrame()->Matrix._41, 7.0f);

    // From equal to to: no pass.
    Object same(Props("Same", {0, 40, 80}, {0, 10, 20}, 80));
    // A pass of zero length could not be wrapped or measured, so playback does not start.
    same.Play(40, 40, 1.0f, -1, false, false, 0.0f);
    EXPECT_FALSE(same.IsPlaying());
}

TEST_F(AnimationTest, DegenerateKeyTimesStayInsideTheTable)
{
    // Falling times and an end time far beyond the keys' span.
    Object falling(Props("Falling", {0, 100, 50}, {0, 10, 20}, 100));
    falling.Play(0, 100, 1.0f, -1, false, false, 0.0f);
    // Falling times make the gap between two keys negative. The samples need no particular value,
    // but they must stay finite.
    for (double t : {0.01, 0.04, 0.07, 0.099})
        EXPECT_TRUE(std::isfinite(SampleAt(falling, t)));

    SetClock(0.0);
    Object late(Props("Late", {0, 33, 66}, {0, 10, 20}, 1000));
    late.Play(0, 1000, 1.0f, -1, false, false, 0.0f);
    // At 500 ms and about 33 ms per tick the lookup is at tick 15, while the table ends at 2, so
    // the last key is held.
    EXPECT_FLOAT_EQ(SampleAt(late, 0.5), 20.0f);

    SetClock(0.0);
    // The first two keys share time 0, which leaves a gap of zero to blend across.
    Object repeated(Props("Repeated", {0, 0, 40}, {0, 10, 20}, 40));
    repeated.Play(0, 40, 1.0f, -1, false, false, 0.0f);
    EXPECT_TRUE(std::isfinite(SampleAt(repeated, 0.02)));
}

TEST_F(AnimationTest, KeysAddedByHandAndCleared)
{
    Object o("Hand");
    o.AddKey(0, Translation(0, 0, 0));
    o.AddKey(100, Translation(10, 0, 0));
    EXPECT_EQ(o.GetKeyCount(), 2);
    // AddKey takes milliseconds and GetKeyTime returns seconds.
    EXPECT_FLOAT_EQ(o.GetKeyTime(1), 0.1f);
    // Reversed before clearing, so the check below shows that ClearKeys drops this flag as well;
    // otherwise an emptied track would still count as reversed.
    o.SetReversed(true);
    o.ClearKeys();
    EXPECT_EQ(o.GetKeyCount(), 0);
    EXPECT_FALSE(o.IsReversed());
}
