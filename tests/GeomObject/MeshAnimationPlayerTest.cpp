// The vertex-animation clock: which frames are blended, by how much, and
// when the animation stops, on a clock the test moves by hand.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Engine/GeomObject.h"

namespace
{
// Tests MeshAnimationPlayer alone, without an object or meshes. A test adds frame times, starts
// the player with Play, sets the hand-moved clock and calls Sample, which reports the lower of the
// two frames to blend, the blend weight and the animation time. Sample also ends the animation
// once its loops are used up, so the playing state is checked after it. Times here are in seconds
// throughout.
class ManualClock : public CTimer
{
public:
    double GetTime() override { return m_dTime; }
    double m_dTime = 0.0;
};

// The starting values are ones the tests never expect from a running player, so an output that
// Sample leaves alone can be told from one it sets to 0.
struct Sampled
{
    unsigned frame = 99;
    float blend = -1.0f;
    float time = -1.0f;
};

class MeshAnimationPlayerTest : public ::testing::Test
{
protected:
    void Frames(std::initializer_list<float> times)
    {
        for (float t : times)
            m_Player.AddFrameTime(t);
    }
    // Starts from a fresh Sampled on each call, so no value survives from an earlier sample.
    Sampled At(double seconds)
    {
        m_Clock.m_dTime = seconds;
        Sampled s;
        m_Player.Sample(s.frame, s.blend, s.time);
        return s;
    }
    void SetUp() override { m_Player.SetParentTimer(&m_Clock); }

    ManualClock m_Clock;
    MeshAnimationPlayer m_Player;
};
}  // namespace

TEST_F(MeshAnimationPlayerTest, StoppedPlayerWritesOnlyTheFrameIndex)
{
    Frames({0.0f, 1.0f});
    EXPECT_FALSE(m_Player.IsPlaying());
    const Sampled s = At(0.5);
    EXPECT_EQ(s.frame, 0u);
    // Blend and time still hold their starting values, so a caller must not read them from a
    // stopped player unless it has set them itself.
    EXPECT_EQ(s.blend, -1.0f);
    EXPECT_EQ(s.time, -1.0f);
}

TEST_F(MeshAnimationPlayerTest, TwoFramesBlendInProportionToTime)
{
    Frames({0.0f, 2.0f});
    m_Player.Play(0.0f, 2.0f, 1.0f, -1, false, 0.0f);
    // Stops short of 2.0, the end of the looping range, where the time would wrap.
    for (double t : {0.0, 0.5, 1.0, 1.5, 1.99})
    {
        const Sampled s = At(t);
        EXPECT_EQ(s.frame, 0u) << t;
        EXPECT_NEAR(s.blend, t / 2.0, 1e-5) << t;
        EXPECT_NEAR(s.time, t, 1e-5) << t;
    }
}

TEST_F(MeshAnimationPlayerTest, EvenFramesAndTheFrameSearch)
{
    struct Case
    {
        std::vector<float> frames;
        double now;
        unsigned frame;
        float blend;
    };
    // The search starts from an index guessed as if the frames were evenly spaced, then moves to
    // the pair around the time. For 0, 0.1, 0.2, 3 at 2.5 the guess is 2, and the blend is (2.5 -
    // 0.2) / (3 - 0.2) = 2.3 / 2.8. The last two rows differ because a guess of 3 holds the final
    // frame, while a guess of 4 falls back to the first.
    const Case cases[] = {
        {{0, 1, 2, 3}, 1.5, 1, 0.5f},
        {{0, 1, 2, 3}, 2.25, 2, 0.25f},
        {{0, 1, 2, 3}, 3.0, 2, 1.0f},             // exactly on the last frame
        {{0, 0.1f, 0.2f, 3}, 2.5, 2, 2.3f / 2.8f},  // guess 2 fits
        {{0, 2.9f, 2.95f, 3}, 2.0, 0, 2.0f / 2.9f}, // walks down from guess 2
        {{0, 0.1f, 0.2f, 3}, 1.5, 2, 1.3f / 2.8f},  // walks up from guess 1
        {{1, 2, 3}, 0.5, 0, 0.0f},                 // before the first frame
        {{0, 1, 2, 3}, 3.5, 2, 1.0f},               // guess still the last index
        {{0, 1, 2, 3}, 4.5, 0, 0.0f},               // guess past the last index
    };
    for (const Case& c : cases)
    {
        MeshAnimationPlayer player;
        player.SetParentTimer(&m_Clock);
        for (float t : c.frames)
            player.AddFrameTime(t);
        m_Clock.m_dTime = 0.0;
        // The range of 10 seconds is longer than any list of frames, so times past the last frame
        // reach the search without wrapping.
        player.Play(0.0f, 10.0f, 1.0f, -1, false, 0.0f);
        m_Clock.m_dTime = c.now;
        Sampled s;
        player.Sample(s.frame, s.blend, s.time);
        EXPECT_EQ(s.frame, c.frame) << c.now;
        EXPECT_NEAR(s.blend, c.blend, 1e-5) << c.now;
    }
}

TEST_F(MeshAnimationPlayerTest, StartOffsetSpeedAndInitialTime)
{
    Frames({0.0f, 1.0f, 2.0f, 3.0f, 4.0f});
    // Loops over [1, 3] at double speed, starting half a second in.
    m_Player.Play(1.0f, 3.0f, 2.0f, -1, false, 0.5f);
    EXPECT_FLOAT_EQ(m_Player.GetStart(), 1.0f);
    EXPECT_FLOAT_EQ(m_Player.GetLength(), 2.0f);
    // The initial half second is added to the start of the range as it is, not doubled by the
    // speed: 1 + 0.5 = 1.5.
    Sampled s = At(0.0);
    EXPECT_NEAR(s.time, 1.5f, 1e-5);
    // Half a second at double speed adds 1 to the initial 0.5. Adding the range start gives 2.5,
    // halfway between frames 2 and 3.
    s = At(0.5);  // clock 1.5
    EXPECT_NEAR(s.time, 2.5f, 1e-5);
    EXPECT_EQ(s.frame, 2u);
    EXPECT_NEAR(s.blend, 0.5f, 1e-5);
    s = At(1.0);  // clock 2.5 wraps to 0.5
    EXPECT_NEAR(s.time, 1.5f, 1e-5);
    EXPECT_TRUE(m_Player.IsPlaying());
}

TEST_F(MeshAnimationPlayerTest, StopsAfterItsLoopsAtTheEndOrTheStart)
{
    for (bool rewind : {false, true})
    {
        MeshAnimationPlayer player;
        player.SetParentTimer(&m_Clock);
        for (float t : {0.0f, 1.0f, 2.0f, 3.0f})
            player.AddFrameTime(t);
        // Reset before Play, since the previous pass leaves the clock at 6.5 and the new player
        // must start from zero.
        m_Clock.m_dTime = 0.0;
        player.Play(0.0f, 3.0f, 1.0f, 2, rewind, 0.0f);
        Sampled s;
        // Two loops of 3 seconds last until 6.0; at 5.0 the second loop is at 5 - 3 = 2.0.
        m_Clock.m_dTime = 5.0;  // second loop
        player.Sample(s.frame, s.blend, s.time);
        EXPECT_TRUE(player.IsPlaying());
        EXPECT_NEAR(s.time, 2.0f, 1e-5);

        m_Clock.m_dTime = 6.5;  // past the second loop
        // The call that stops the player still writes all three outputs, so the final pose can be
        // drawn; the time changes from 2.0 to the end or the start.
        player.Sample(s.frame, s.blend, s.time);
        EXPECT_FALSE(player.IsPlaying());
        if (rewind)
        {
            EXPECT_FLOAT_EQ(s.time, 0.0f);
            EXPECT_EQ(s.frame, 0u);
            EXPECT_FLOAT_EQ(s.blend, 0.0f);
        }
        else
        {
            // Held on its last frame.
            EXPECT_FLOAT_EQ(s.time, 3.0f);
            // The index is 2 and not 3 because it names the lower frame of a pair; a blend of 1
            // then gives the last frame in full.
            EXPECT_EQ(s.frame, 2u);
            EXPECT_FLOAT_EQ(s.blend, 1.0f);
        }
    }
}

TEST_F(MeshAnimationPlayerTest, DegenerateFrameTimesGiveTheFirstFrame)
{
    // Too few frames, or frames all at one time: nothing to blend, no fault.
    for (std::vector<float> frames : {std::vector<float>{}, std::vector<float>{1.0f},
                                      std::vector<float>{1.0f, 1.0f, 1.0f}})
    {
        MeshAnimationPlayer player;
        player.SetParentTimer(&m_Clock);
        for (float t : frames)
            player.AddFrameTime(t);
        m_Clock.m_dTime = 0.0;
        // Play is given a valid range, so the result rests on the frame times alone. Equal times
        // make the span between first and last zero, which must not be used as a divisor.
        player.Play(0.0f, 2.0f, 1.0f, -1, false, 0.0f);
        m_Clock.m_dTime = 1.0;
        Sampled s;
        player.Sample(s.frame, s.blend, s.time);
        EXPECT_EQ(s.frame, 0u);
        // The blend is 0 and not the starting -1, so the value was really written.
        EXPECT_EQ(s.blend, 0.0f);
    }
}
