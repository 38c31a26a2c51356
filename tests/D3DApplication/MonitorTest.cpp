// The monitor list over a display-device list set by the test.
#include "FrameworkTestSupport.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// One row of the simulated display list. The fakes find a row by Name, and the settings lookup
// stops at the first match, so names within one list should differ.
struct TDisplay
{
    const char* Name;
    const char* Adapter;
    const char* Monitor;  // null: no monitor answers
    DWORD Flags;
    LONG X, Y;
    DWORD Width, Height, Hz;
};

// Global because the fakes are plain callbacks without a context pointer. Rows keep bare string
// pointers, so the strings must outlive the list.
std::vector<TDisplay> g_Displays;

// Answers in two ways, as the Win32 function does: with a null device it walks the rows by index,
// and with a device name it describes the monitor on that display.
BOOL WINAPI FakeEnumDisplayDevices(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info, DWORD)
{
    // Win32 requires the caller to fill in cb first. Refusing any other size makes a caller that
    // forgets it see an empty list.
    if (info->cb != sizeof(DISPLAY_DEVICEA))
        return FALSE;
    if (!device)
    {
        // FALSE past the last row is what ends the caller's enumeration loop.
        if (index >= g_Displays.size())
            return FALSE;
        const TDisplay& d = g_Displays[index];
        std::strcpy(info->DeviceName, d.Name);
        std::strcpy(info->DeviceString, d.Adapter);
        info->StateFlags = d.Flags;
        return TRUE;
    }
    // Each display has at most one monitor, at index 0. A row with a null Monitor falls through to
    // FALSE.
    for (const TDisplay& d : g_Displays)
        if (std::strcmp(d.Name, device) == 0 && d.Monitor && index == 0)
        {
            std::strcpy(info->DeviceName, "Monitor0");
            std::strcpy(info->DeviceString, d.Monitor);
            return TRUE;
        }
    return FALSE;
}

// Knows only the current mode of a listed display. It writes position, size and frequency and
// leaves the other fields, dmFields included, as the caller set them.
BOOL WINAPI FakeEnumDisplaySettings(LPCSTR device, DWORD mode, DEVMODEA* info)
{
    for (const TDisplay& d : g_Displays)
        if (std::strcmp(d.Name, device) == 0 && mode == ENUM_CURRENT_SETTINGS)
        {
            info->dmPosition.x = d.X;
            info->dmPosition.y = d.Y;
            info->dmPelsWidth = d.Width;
            info->dmPelsHeight = d.Height;
            info->dmDisplayFrequency = d.Hz;
            return TRUE;
        }
    return FALSE;
}

// Makes up a handle from the left edge: 0 gives 0x10000 and 1920 gives 0x10780, so displays side
// by side get different non-null values.
HMONITOR WINAPI FakeMonitorFromRect(LPCRECT rect, DWORD)
{
    return reinterpret_cast<HMONITOR>(static_cast<INT_PTR>(0x10000 + rect->left));
}

constexpr DWORD kAttached = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
constexpr DWORD kPrimary = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE;

class MonitorTest : public ::testing::Test
{
protected:
    // The fakes go in first, then three adapters are listed. Displays are set later by each test,
    // so EnumerateMonitors() has to be called after g_Displays is filled.
    void SetUp() override
    {
        g_D3DAppSeams.pfnEnumDisplayDevicesA = FakeEnumDisplayDevices;
        g_D3DAppSeams.pfnEnumDisplaySettingsA = FakeEnumDisplaySettings;
        g_D3DAppSeams.pfnMonitorFromRect = FakeMonitorFromRect;
        for (int i = 0; i < 3; ++i)
            m_D3D.m_Adapters.push_back(TFakeAdapter::Make(i));
        m_App.m_pD3D = &m_D3D;
        ASSERT_EQ(S_OK, m_App.BuildAdapterList());
    }
    // The application only borrows the fixture's Direct3D fake, so the pointer is cleared before
    // the application is destroyed. The display list is global and would otherwise leak into the
    // next test.
    void TearDown() override
    {
        m_App.m_pD3D = nullptr;
        g_Displays.clear();
    }

    // Members are destroyed in reverse order: the application goes first, while the Direct3D fake
    // and the seams still exist.
    CFrameworkSeams m_Seams;
    CFakeDirect3D m_D3D;
    CTestApplication m_App;
};
}

TEST_F(MonitorTest, AttachedDisplaysBecomeMonitorsWithTheirAdapters)
{
    g_Displays = {
        {"\\\\.\\DISPLAY1", "Card A", "Panel A", kPrimary, 50, 60, 1920, 1080, 60},
        {"\\\\.\\DISPLAY2", "Card B", "Panel B", kAttached, 1920, 0, 1280, 1024, 75},
        {"\\\\.\\DISPLAY7", "Card C", nullptr, kAttached, -800, 0, 800, 600, 100},
    };
    LogWatch log;
    m_App.EnumerateMonitors();
    ASSERT_EQ(3u, m_App.m_dwNumMonitors);
    const D3DMonitorInfo& first = m_App.m_Monitors[0];
    EXPECT_STREQ("Card A", first.strAdapter);
    EXPECT_STREQ("Panel A", first.strMonitor);
    EXPECT_EQ(0, first.iAdapter);
    // The primary monitor starts at (0, 0) whatever position it reports.
    EXPECT_EQ(0, first.rcMonitor.left);
    EXPECT_EQ(0, first.rcMonitor.top);
    EXPECT_EQ(1920, first.rcMonitor.right);
    EXPECT_EQ(1080, first.rcMonitor.bottom);
    EXPECT_NE(nullptr, first.hMonitor);
    EXPECT_EQ(60u, first.dwRefreshRate);
    const D3DMonitorInfo& second = m_App.m_Monitors[1];
    EXPECT_EQ(1, second.iAdapter);
    EXPECT_EQ(1920, second.rcMonitor.left);
    // The right edge is position plus width: 1920 + 1280 = 3200.
    EXPECT_EQ(3200, second.rcMonitor.right);
    EXPECT_EQ(75u, second.dwRefreshRate);
    const D3DMonitorInfo& third = m_App.m_Monitors[2];
    EXPECT_EQ(-1, third.iAdapter);  // no adapter of that name
    EXPECT_STREQ("", third.strMonitor);
    EXPECT_EQ(1, log.Count("Monitor 0 found. l: 0 r: 1920 t: 0 b: 1080 60 Hz\n"));
    EXPECT_EQ(1, log.Count("Monitor 1 found. l: 1920 r: 3200 t: 0 b: 1024 75 Hz\n"));
    EXPECT_EQ(1, log.Count("Monitor 2 found. l: -800 r: 0 t: 0 b: 600 100 Hz\n"));
    // The reverse lookup goes by the stored iAdapter. Adapter 2 exists, but no listed display was
    // matched to it, so the result is null.
    EXPECT_EQ(&m_App.m_Monitors[1], m_App.MonitorOfAdapter(1));
    EXPECT_EQ(nullptr, m_App.MonitorOfAdapter(2));
}

// The mirror row also carries the attached flag, so only its mirroring bit can exclude it. Skipped
// rows leave no gap: the third display becomes record 0.
TEST_F(MonitorTest, MirroringDriversAndDetachedDisplaysLeaveNoRecord)
{
    g_Displays = {
        {"\\\\.\\DISPLAYV1", "Remote mirror", "None", kAttached | DISPLAY_DEVICE_MIRRORING_DRIVER, 0, 0, 1024, 768, 60},
        {"\\\\.\\DISPLAY3", "Card C", "Panel C", 0, 0, 0, 1024, 768, 60},
        {"\\\\.\\DISPLAY2", "Card B", "Panel B", kPrimary, 0, 0, 1280, 1024, 60},
    };
    m_App.EnumerateMonitors();
    ASSERT_EQ(1u, m_App.m_dwNumMonitors);
    EXPECT_STREQ("Card B", m_App.m_Monitors[0].strAdapter);
    // Record 0 still refers to adapter 1, so the match does not depend on the position in the
    // list.
    EXPECT_EQ(1, m_App.m_Monitors[0].iAdapter);
}

TEST_F(MonitorTest, NoMoreThanNineMonitorsAreListed)
{
    // Static because the rows keep pointers into this array, and TearDown() clears them only after
    // the test body has returned.
    static char names[12][24];
    for (int i = 0; i < 12; ++i)
    {
        std::snprintf(names[i], sizeof(names[i]), "\\\\.\\DISPLAY%d", i + 1);
        g_Displays.push_back({names[i], "Card", "Panel", i == 0 ? kPrimary : kAttached, 1024 * i, 0, 1024, 768, 60});
    }
    m_App.EnumerateMonitors();
    EXPECT_EQ(kMaxMonitors, m_App.m_dwNumMonitors);
    // Index 8 is the last record. Its left edge of 8192 shows that the first nine displays are
    // kept in order and the remaining three dropped.
    EXPECT_EQ(8 * 1024, m_App.m_Monitors[8].rcMonitor.left);
}
