// The DirectInput mouse: totals from scripted device reads, the missing
// device, and the real creation path under the platform's DirectInput.
#include "Engine/DirectInputMouse.h"

#include "FakeMouseDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class MouseTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        CDirectInputMouse::SetInstance(nullptr);
        CDirectInput::SetInstance(nullptr);
    }
};
}

TEST_F(MouseTest, PollAddsTheDeltasOfSuccessfulReads)
{
    CFakeMouseDevice device;
    CDirectInputMouse mouse(&device);
    device.AddRef();  // the mouse object releases its reference

    device.Push(5, -3, 0);
    device.Push(2, 4, 120);
    device.Push(100, 100, 100, DIERR_NOTACQUIRED);
    const int* totals = mouse.Poll();
    EXPECT_EQ(sizeof(DIMOUSESTATE), device.m_dwLastSize);
    EXPECT_EQ(5, totals[0]);
    EXPECT_EQ(-3, totals[1]);
    totals = mouse.Poll();
    EXPECT_EQ(7, totals[0]);
    EXPECT_EQ(1, totals[1]);
    EXPECT_EQ(120, totals[2]);  // the wheel moves z only
    EXPECT_EQ(0, totals[3]);
    totals = mouse.Poll();  // a failed read leaves the totals alone
    EXPECT_EQ(7, totals[0]);
    EXPECT_EQ(1, totals[1]);
    EXPECT_EQ(120, totals[2]);
    EXPECT_EQ(0, device.m_iAcquire);  // no re-acquire after a failure
}

TEST_F(MouseTest, TwoPollsWithoutMotionGiveEqualTotals)
{
    CFakeMouseDevice device;
    device.AddRef();
    CDirectInputMouse mouse(&device);
    device.Push(3, 3, 0);
    mouse.Poll();
    int first[4];
    std::copy(mouse.GetTotals(), mouse.GetTotals() + 4, first);
    const int* second = mouse.Poll();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(first[i], second[i]);
}

TEST_F(MouseTest, WithoutADeviceTotalsStayZeroAndStateFails)
{
    CDirectInputMouse mouse(nullptr);
    const int* totals = mouse.Poll();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, totals[i]);
    DIMOUSESTATE state;
    EXPECT_EQ(E_FAIL, mouse.GetState(&state));
    mouse.SetMouseDataFormat();  // nothing to call; must not crash
}

TEST_F(MouseTest, ReplacingTheMouseReleasesThePreviousDevice)
{
    CFakeMouseDevice device;  // one reference, handed to the mouse object
    device.AddRef();          // and one kept by the test
    CDirectInputMouse::SetInstance(new CDirectInputMouse(&device));
    EXPECT_EQ(&device, CDirectInputMouse::Instance()->GetDevice());
    CDirectInputMouse::Instance()->SetMouseDataFormat();
    EXPECT_EQ(1, device.m_iSetDataFormat);
    CDirectInputMouse::SetInstance(nullptr);
    EXPECT_EQ(1u, device.m_uRefs);
    EXPECT_EQ(nullptr, CDirectInputMouse::GetInstance());
}

TEST_F(MouseTest, RealCreationGivesTheSystemMouse)
{
    CDirectInputMouse* mouse = CDirectInputMouse::Instance();
    ASSERT_NE(nullptr, mouse);
    ASSERT_NE(nullptr, CDirectInput::GetInstance());
    ASSERT_NE(nullptr, CDirectInput::GetInstance()->Get()) << "DirectInput8Create failed";
    ASSERT_NE(nullptr, mouse->GetDevice());
    EXPECT_EQ(mouse, CDirectInputMouse::Instance());

    // Not acquired yet: a read fails and the totals stay zero.
    const int* totals = mouse->Poll();
    EXPECT_EQ(0, totals[0]);
    EXPECT_EQ(0, totals[1]);

    // Acquired as device creation does: reads work; nobody moves the mouse.
    EXPECT_TRUE(SUCCEEDED(mouse->GetDevice()->Acquire()));
    DIMOUSESTATE state;
    EXPECT_EQ(S_OK, mouse->GetState(&state));
    mouse->Poll();
    mouse->Poll();
    EXPECT_EQ(mouse->GetTotals()[0], mouse->Poll()[0]);
}

TEST_F(MouseTest, MissingDirectInputLeavesAMouseWithoutDevice)
{
    // A holder without an interface stands for a failed DirectInput8Create.
    CDirectInput::SetInstance(new CDirectInput(nullptr));
    CDirectInputMouse* mouse = CDirectInputMouse::Instance();
    EXPECT_EQ(nullptr, mouse->GetDevice());
    EXPECT_EQ(0, mouse->Poll()[0]);
}
