// A media file through Wine's DirectShow filter graph.

#include "Engine/DirectShowObject.h"
#include "MusicTestSupport.h"
#include "TestFiles.h"

#include <algorithm>

namespace
{
class DirectShowTest : public SoundDeviceFixture
{
protected:
    void SetUp() override
    {
        SoundDeviceFixture::SetUp();
        CoInitialize(nullptr);
    }
};
}

TEST_F(DirectShowTest, AFilePlaysToItsEndAndAgainFromTheStart)
{
    DirectShowObject object;
    ASSERT_TRUE(object.Init());
    ASSERT_TRUE(object.Open("track.wav"));
    EXPECT_NEAR(object.GetDuration(), 1.0f, 0.05f);
    ASSERT_TRUE(object.Play(false));
    EXPECT_TRUE(object.IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return !object.IsPlaying(); }));
    EXPECT_EQ(object.GetState(), 1);
    EXPECT_NEAR(object.GetPosition(), 0.0f, 0.05f);

    ASSERT_TRUE(object.Play(false));
    EXPECT_TRUE(object.IsPlaying());
    ASSERT_TRUE(object.Play(false));  // playing: stopped and rewound first
    EXPECT_LT(object.GetPosition(), 0.5f);
    ASSERT_TRUE(object.Stop());
    EXPECT_FALSE(object.IsPlaying());
}

TEST_F(DirectShowTest, ALoopingFileKeepsPlaying)
{
    DirectShowObject object;
    ASSERT_TRUE(object.Init());
    ASSERT_TRUE(object.Open("track.wav"));
    ASSERT_TRUE(object.Play(true));
    // A check that it does not stop: a busy machine can only make it weaker.
    // (The graph's position cannot count the rounds instead: under Wine it
    // stays at the end.)
    Sleep(2500);
    EXPECT_TRUE(object.IsPlaying());
    EXPECT_EQ(object.GetState(), 2);
}

TEST_F(DirectShowTest, VolumeMuteAndFailures)
{
    DirectShowObject object;
    EXPECT_FALSE(object.Open("track.wav"));  // no graph yet
    EXPECT_FALSE(object.Play(false));
    ASSERT_TRUE(object.Init());
    ASSERT_TRUE(object.Open("track.wav"));
    ASSERT_TRUE(object.SetVolume(50));
    EXPECT_EQ(object.GetVolume(), 50);
    object.ToggleMute();
    EXPECT_EQ(object.GetVolume(), 0);
    object.ToggleMute();
    EXPECT_EQ(object.GetVolume(), 50);

    LogWatch log;
    DirectShowObject other;
    ASSERT_TRUE(other.Init());
    EXPECT_FALSE(other.Open(std::string(300, 'x') + ".wav"));
    EXPECT_FALSE(other.Open("missing-track.wav"));
    EXPECT_EQ(log.Count("m_pGraphBuilder->RenderFile FAILED: "), 2);
}

TEST_F(DirectShowTest, AfterPauseAndResumeTheEndIsStillSeen)
{
    DirectShowObject object;
    ASSERT_TRUE(object.Init());
    ASSERT_TRUE(object.Open("track.wav"));
    ASSERT_TRUE(object.Play(false));
    ASSERT_TRUE(object.Pause());
    EXPECT_EQ(object.GetState(), 3);
    Sleep(400);  // the waiter parks itself while the graph is paused
    ASSERT_TRUE(object.Resume());
    EXPECT_TRUE(object.IsPlaying());
    ASSERT_TRUE(WaitFor([&] { return !object.IsPlaying(); })) << "the end was never seen";
    EXPECT_EQ(object.GetState(), 1);
}

TEST_F(DirectShowTest, TheWaiterCallsTheGraphWithComSetUpOnItsThread)
{
    DirectShowObject object;
    ASSERT_TRUE(object.Init());
    ASSERT_TRUE(object.Open("track.wav"));
    ASSERT_TRUE(object.Play(false));
    EXPECT_TRUE(WaitFor([&] { return object.IsWaiterComReady(); }));
    ASSERT_TRUE(object.Stop());
}

TEST_F(DirectShowTest, APlayThatMeetsTheEndOfTheRunBeforeKeepsPlaying)
{
    DirectShowObject object;
    ASSERT_TRUE(object.Init());
    ASSERT_TRUE(object.Open("short.wav"));  // 0.3 s
    int cut = 0;
    for (int round = 0; round < 4; ++round)
    {
        ASSERT_TRUE(object.Play(false));
        // The moment the waiter meets the end it rewinds the graph: a new
        // Play comes right then, while it is still handling that end. It is
        // looked for without a pause, so that the new Play comes close on
        // it. A run that began right at such an end may not come to one of
        // its own (under Wine it stands at its start): after three seconds
        // the round goes on without it, which can only make it weaker.
        float last = 0.0f;
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < 3000 && object.IsPlaying())
        {
            const float now = object.GetPosition();
            if (now + 0.05f < last)
                break;
            last = now;
        }
        // A stop that the end of the run before brings comes as soon as the
        // waiter handles that end; this run's own end not before it has
        // played its 0.3 s (some 140 ms here, where the device plays fast).
        // So only a stop seen within 100 ms of the start counts: one seen
        // later (the test held up on a busy machine) tells nothing. Nor does
        // one after the run was seen to play: on a busy machine the device
        // plays in bursts, and 0.3 s can pass within those 100 ms.
        const DWORD started = GetTickCount();
        ASSERT_TRUE(object.Play(false));
        float furthest = 0.0f;
        const bool stopped = WaitFor(100, [&] {
            furthest = std::max(furthest, object.GetPosition());
            return !object.IsPlaying();
        });
        if (stopped && GetTickCount() - started <= 100 && furthest < 0.05f)
            ++cut;
    }
    // The end of the run before never stops the new one.
    EXPECT_EQ(cut, 0);
    ASSERT_TRUE(object.Stop());
}
