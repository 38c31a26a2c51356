// Device creation sets the mouse's data format and acquires it: through a
// scripted mouse device, and through the platform's real system mouse.
#include "Engine/DirectInputMouse.h"

#include "FakeMouseDevice.h"
#include "FrameworkTestSupport.h"
#include "TestDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Fills in by hand the application state that device creation works from: a fake Direct3D with one
// adapter, a real window and one monitor.
class DeviceMouseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The adapter must be present before BuildAdapterList, which turns it into the entry read
        // below.
        m_D3D.m_Adapters.push_back(TFakeAdapter::Make(0));
        m_pWindow = std::make_unique<TestCommon::CTestWindow>(400, 300);
        m_App.m_pD3D = &m_D3D;
        ASSERT_EQ(S_OK, m_App.BuildAdapterList());
        m_App.m_d3dCaps = m_App.m_Adapters[0].devices[0].d3dCaps;
        m_App.m_dwNumMonitors = 1;
        D3DMonitorInfo& monitor = m_App.m_Monitors[0];
        monitor.hMonitor = reinterpret_cast<HMONITOR>(static_cast<INT_PTR>(0x1000));
        monitor.rcMonitor = {0, 0, 1024, 768};
        monitor.iAdapter = 0;
        // One window serves as device, focus and monitor window.
        m_App.m_hWnd = m_App.m_hWndFocus = monitor.hWnd = m_pWindow->GetHandle();
        GetClientRect(m_App.m_hWnd, &m_App.m_rcWindowClient);
        m_App.m_dwWindowStyle = WS_POPUP;
        m_App.m_bWindowed = true;
        m_App.m_bWindowOnEveryMonitor = false;
    }
    void TearDown() override
    {
        // The device is released while Direct3D and the window are still set. The borrowed
        // pointers are cleared afterwards, and the mouse goes before the DirectInput object it
        // depends on.
        m_App.CleanupDevice();
        m_App.m_hWnd = nullptr;
        m_App.m_Monitors[0].hWnd = nullptr;
        m_App.m_pD3D = nullptr;
        CDirectInputMouse::SetInstance(nullptr);
        CDirectInput::SetInstance(nullptr);
    }

    CFrameworkSeams m_Seams;
    CFakeDirect3D m_D3D;
    std::unique_ptr<TestCommon::CTestWindow> m_pWindow;
    CTestApplication m_App;
};
}

TEST_F(DeviceMouseTest, DeviceCreationAcquiresTheMouse)
{
    CFakeMouseDevice device;
    // The fake lives on the stack, so its reference count is raised by hand before the mouse
    // object gets the pointer.
    device.AddRef();
    CDirectInputMouse::SetInstance(new CDirectInputMouse(&device));
    ASSERT_EQ(S_OK, m_App.InitDevice());
    // Exactly one call each: device creation must use the mouse already installed, without
    // repeating the setup.
    EXPECT_EQ(1, device.m_iSetDataFormat);
    EXPECT_EQ(1, device.m_iAcquire);
    CDirectInputMouse::SetInstance(nullptr);  // before the device goes away
}

TEST_F(DeviceMouseTest, DeviceCreationMakesAndAcquiresTheSystemMouse)
{
    // Makes sure that the instance found later was made by InitDevice and not left over from
    // another test.
    ASSERT_EQ(nullptr, CDirectInputMouse::GetInstance());
    ASSERT_EQ(S_OK, m_App.InitDevice());
    CDirectInputMouse* mouse = CDirectInputMouse::GetInstance();
    ASSERT_NE(nullptr, mouse);
    ASSERT_NE(nullptr, mouse->GetDevice());
    DIMOUSESTATE state;
    EXPECT_EQ(S_OK, mouse->GetState(&state));  // acquired: reads succeed
}

// A mouse object with no device behind it must not make device creation fail.
TEST_F(DeviceMouseTest, WithoutAMouseDeviceCreationStillSucceeds)
{
    CDirectInputMouse::SetInstance(new CDirectInputMouse(nullptr));
    EXPECT_EQ(S_OK, m_App.InitDevice());
}
