// The gears modifier with its tuning keys: continuous turning, discrete
// steps, the swing of a balance wheel, and the defaults of missing keys.

#include "Engine/GearsModifier.h"

#include <gtest/gtest.h>

#include "Engine/TuningControl.h"
#include "ObjectTestSupport.h"

using namespace ObjectTest;

namespace
{
constexpr float kDegree = 0.017453292f;

class GearsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetClock(0.0);
        Clock()->SetSpeed(0.5f);  // the fixed frame step
        m_Wheel.SetLocalMatrix(Translation(3, 4, 0));
        m_Root.AddChild(&m_Wheel);
    }
    void TearDown() override { Clock()->SetSpeed(0.01f); }

    void Tune(float angleSpeed, float stepInterval, float oscillator)
    {
        m_Tuning.GetFloat("Gears.Cogwheel_01.AngleSpeed", angleSpeed);
        m_Tuning.GetFloat("Gears.Cogwheel_01.StepInterval", stepInterval);
        m_Tuning.GetFloat("Gears.Cogwheel_01.Oscillator", oscillator);
        m_Gears.BindTuning(&m_Tuning, "Gears.Cogwheel_01.");
        m_Wheel.AddModifier(&m_Gears);
    }

    // The wheel's turn about its own z axis after a frame at time t.
    float AngleAt(double t)
    {
        SetClock(t);
        m_Root.UpdateSubtree();
        const D3DXMATRIX& w = m_Wheel.GetWorldMatrix();
        EXPECT_NEAR(w._41, 3.0f, 1e-4f);  // turns about its own origin
        EXPECT_NEAR(w._42, 4.0f, 1e-4f);
        return atan2f(w._12, w._11);
    }

    // First, so that every clock below starts at time 0.
    struct CClockAtZero
    {
        CClockAtZero() { SetClock(0.0); }
    } m_ClockAtZero;
    TuningControl m_Tuning;
    Object m_Root{"SceneRoot"};
    Object m_Wheel{"Cogwheel_01"};
    GearsModifier m_Gears;
};
}  // namespace

TEST_F(GearsTest, ContinuousTurnFollowsTheFrameTime)
{
    Tune(4.0f, 0.0f, 0.0f);
    EXPECT_NEAR(m_Gears.GetAngleSpeed(), -4.0f * kDegree, 1e-7f);
    EXPECT_NEAR(AngleAt(1.0), -2.0f * kDegree, 1e-6f);  // one frame of 0.5 s
    EXPECT_NEAR(AngleAt(1.5), -4.0f * kDegree, 1e-6f);
    EXPECT_EQ(m_Gears.GetTypeName(), "GearsModifier");
}

TEST_F(GearsTest, NegativeSpeedTurnsTheOtherWay)
{
    Tune(-30.0f, 0.0f, 0.0f);
    EXPECT_NEAR(AngleAt(1.0), 15.0f * kDegree, 1e-6f);
}

TEST_F(GearsTest, StepsWaitForMoreThanAFullInterval)
{
    Tune(5.0f, 1.0f, 0.0f);
    EXPECT_NEAR(AngleAt(0.5), 0.0f, 1e-6f);  // first use records the start
    EXPECT_NEAR(AngleAt(1.25), 0.0f, 1e-6f);
    EXPECT_NEAR(AngleAt(1.5), 0.0f, 1e-6f);  // exactly one interval: not yet
    EXPECT_NEAR(AngleAt(1.75), -5.0f * kDegree, 1e-6f);
    EXPECT_NEAR(AngleAt(4.9), -20.0f * kDegree, 1e-5f);  // 3.4 s after the step at 1.5: three
    EXPECT_NEAR(AngleAt(7.5), -30.0f * kDegree, 1e-5f);  // exactly 3 s after 4.5: two
}

TEST_F(GearsTest, OscillatorSwingsWithinHalfTheStepAngle)
{
    Tune(100.0f, 1.0f, 1.0f);
    EXPECT_NEAR(AngleAt(0.25), -50.0f * kDegree, 1e-5f);
    EXPECT_NEAR(AngleAt(0.75), 50.0f * kDegree, 1e-5f);
    EXPECT_NEAR(AngleAt(1.0), 0.0f, 1e-5f);
    EXPECT_NEAR(AngleAt(2.125), -50.0f * kDegree * sinf(0.25f * D3DX_PI), 1e-5f);
}

TEST_F(GearsTest, OscillatorWithoutIntervalStaysStill)
{
    Tune(100.0f, 0.0f, 1.0f);
    EXPECT_NEAR(AngleAt(0.25), 0.0f, 1e-6f);
    EXPECT_NEAR(AngleAt(0.75), 0.0f, 1e-6f);
}

TEST_F(GearsTest, MissingKeysAreCreatedAsZero)
{
    m_Gears.BindTuning(&m_Tuning, "Gears.Balancewheel_02.");
    m_Wheel.AddModifier(&m_Gears);
    EXPECT_TRUE(m_Tuning.Exists("Gears.Balancewheel_02.AngleSpeed"));
    EXPECT_TRUE(m_Tuning.Exists("Gears.Balancewheel_02.StepInterval"));
    EXPECT_TRUE(m_Tuning.Exists("Gears.Balancewheel_02.Oscillator"));
    EXPECT_NEAR(AngleAt(1.0), 0.0f, 1e-7f);
    EXPECT_NEAR(AngleAt(2.0), 0.0f, 1e-7f);
}

TEST_F(GearsTest, ChangingTuningSwitchesModesKeepingTheAngle)
{
    Tune(100.0f, 1.0f, 1.0f);
    AngleAt(0.25);
    m_Tuning.OnValueChanged(0.0f, "Gears.Cogwheel_01.Oscillator");
    m_Tuning.OnValueChanged(0.0f, "Gears.Cogwheel_01.StepInterval");
    EXPECT_FALSE(m_Gears.IsOscillator());
    // Continuing from -50 degrees at -100 degrees per second.
    EXPECT_NEAR(AngleAt(0.75), -100.0f * kDegree, 1e-5f);
}

TEST_F(GearsTest, AStaticWheelBecomesDynamic)
{
    Tune(4.0f, 0.0f, 0.0f);
    m_Root.UpdateSubtree();
    m_Wheel.SetStatic(true);
    Object axle("Axle");
    m_Wheel.AddChild(&axle);
    axle.SetStatic(true);
    AngleAt(1.0);
    EXPECT_FALSE(m_Wheel.IsStatic());
    EXPECT_FALSE(axle.IsStatic());
    // Three frames of 0.5 s at -4 degrees per second; the static frame
    // turned the matrix it kept, and the first dynamic one starts afresh.
    EXPECT_NEAR(AngleAt(1.5), -6.0f * kDegree, 1e-5f);
}

TEST_F(GearsTest, ATinyIntervalCannotHangAFrame)
{
    Tune(5.0f, 1e-6f, 0.0f);
    AngleAt(1000.0);
    AngleAt(100000.0);
    SUCCEED();
}
